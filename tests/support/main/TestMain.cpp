// The main of every test program. A test program sets up what its tests need by itself, so that
// it runs the same by hand (`tests/launcher_tests --gtest_filter=...`) as under ctest: the
// deployment settings are the development sample unless CORVESSA_DEPLOYMENT names others.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/Environment.h"
#include "tests/support/PidNamespace.h"
#include "tests/support/XErrorHandler.h"

int main(int argc, char** argv) {
    // First, while the program has one thread: it returns in the process that runs the tests.
    testsupport::RunInOwnPidNamespace();
    testsupport::SetXErrorHandler();
    testsupport::Environment environment;
    if (!std::getenv("CORVESSA_DEPLOYMENT"))
        environment.Set("CORVESSA_DEPLOYMENT", LAUNCHER_SOURCE_DIR "/config/deployment.sample.json");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
