// ctest-labels: threaded
#include "platform/Processors.h"

#include <gtest/gtest.h>

#include "tests/support/Affinity.h"

TEST(Processors, CountsOnlyTheProcessorsTheProcessMayRunOn) {
    EXPECT_EQ(platform::AllowedProcessorCount(), static_cast<int>(testsupport::AllowedProcessors().size()));
    // The counts rise, so when one cannot be had the larger ones cannot either, and skipping the
    // rest of the test loses nothing that could have run.
    for (int allowed : {1, 2, 3}) {
        SCOPED_TRACE(allowed);
        bool ran = testsupport::OnProcessors(allowed, [&] { EXPECT_EQ(platform::AllowedProcessorCount(), allowed); });
        if (!ran) GTEST_SKIP() << "this process may run on fewer than " << allowed << " processors";
    }
}
