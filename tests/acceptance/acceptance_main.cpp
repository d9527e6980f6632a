// The suite's own main: before any thread exists it moves the whole run into a network namespace of its
// own, so that the client's single-instance port and the service's port are this run's alone; then it
// runs the scenarios and lists the screenshots they left.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "acceptance/desktop_session.h"
#include "acceptance/private_network.h"

int main(int argc, char** argv) {
    mirla::accept::enter_private_network("acceptance");
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::printf("Screenshots of this run:\n");
    std::set<std::filesystem::path> listed;
    for (const auto& file : mirla::accept::screenshots_taken())
        if (listed.insert(file).second) std::printf("  %s\n", file.c_str());
    return status;
}
