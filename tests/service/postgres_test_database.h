#pragma once
#include <string>

namespace mirla::test {

// The URL of the PostgreSQL database that with_postgres.sh started for the run, emptied (its schema dropped,
// so the service migrates it again); empty when the test runs without one.
std::string empty_postgres_database();

}  // namespace mirla::test
