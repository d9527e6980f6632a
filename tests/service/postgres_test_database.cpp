/*
 * Drops and recreates the public schema through libpq before returning the URL; an unset or empty
 * variable skips the connection.
 */
#include "postgres_test_database.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace mirla::test {

std::string empty_postgres_database() {
    const char* url = std::getenv("MIRLA_TEST_POSTGRES_URL");
    if (!url || !*url) return {};
    PGconn* c = PQconnectdb(url);
    PQclear(PQexec(c, "DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
    PQfinish(c);
    return url;
}

}  // namespace mirla::test
