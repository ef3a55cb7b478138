/*
 * Checks the reported device facts against what Linux itself says, including a device identifier
 * that must stay stable without containing the machine id.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <regex>

#include "engine/SystemInfo.h"

using namespace engine;

TEST(SystemInfo, DeviceFacts) {
    EXPECT_FALSE(SystemInfo::DeviceModel().empty());
    EXPECT_FALSE(SystemInfo::DeviceName().empty());

    cpu_set_t set;
    // The affinity mask holds the processors this process may run on, which can be fewer than the
    // machine has.
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(SystemInfo::ProcessorCount(), CPU_COUNT(&set));
}

TEST(SystemInfo, IdentifierIsDerivedAndStableNeverTheRawMachineId) {
    std::string id = SystemInfo::DeviceUniqueIdentifier();
    EXPECT_EQ(id, SystemInfo::DeviceUniqueIdentifier());
    std::ifstream in("/etc/machine-id");
    std::string raw;
    if (!std::getline(in, raw) || raw.empty()) GTEST_SKIP() << "no machine id here";
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{64}"))) << id;
    EXPECT_EQ(id.find(raw), std::string::npos);
}
