// Test main: every test process gets a fresh folder for the registry file and the log
// folders, so tests never touch the machine's own settings or log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/testenv.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testenv::setUp();
    int rc = RUN_ALL_TESTS();
    testenv::tearDown();
    return rc;
}
