#include "launchercore/foundation/ByteArrayUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace launchercore;

TEST(ByteArrayUtil, ComparesLengthThenBytes) {
    std::vector<uint8_t> a{1, 2, 3}, same{1, 2, 3}, differentLast{1, 2, 4}, shorter{1, 2}, empty;
    EXPECT_TRUE(ByteArrayUtil::AreEqual(a, same));
    EXPECT_FALSE(ByteArrayUtil::AreEqual(a, differentLast));
    EXPECT_FALSE(ByteArrayUtil::AreEqual(a, shorter));
    EXPECT_FALSE(ByteArrayUtil::AreEqual(empty, a));
    EXPECT_TRUE(ByteArrayUtil::AreEqual(empty, std::vector<uint8_t>{}));
}
