#include "launchercore/foundation/EnumerableUtil.h"

#include <gtest/gtest.h>

#include <list>
#include <ranges>
#include <sstream>
#include <string>
#include <vector>

using namespace launchercore;

TEST(EnumerableUtil, CopiesAnySequenceInOrder) {
    std::list<std::string> names{"b", "a", "c"};
    EXPECT_EQ(EnumerableUtil::ToList(names), (std::vector<std::string>{"b", "a", "c"}));
    // A single-pass sequence is walked once.
    std::istringstream words("3 1 2");
    EXPECT_EQ(EnumerableUtil::ToList(std::views::istream<int>(words)), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(EnumerableUtil::ToList(std::vector<int>{}).empty());
}
