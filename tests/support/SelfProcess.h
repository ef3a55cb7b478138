#pragma once
// Runs one test of the running test program in a child process, for tests that must stop a
// process in the middle of its work or change what a whole process sees.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Starts this test program with --gtest_filter=`filter` and the parent's environment plus
// `extraEnvironment` ("NAME=value" entries); with `quiet`, its output goes to /dev/null.
// Answers the child's process id, or -1.
pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& extraEnvironment, bool quiet);
// The same, with the child's output (standard output and error) written to the file `output`.
pid_t SpawnSelfInto(const std::string& filter, const std::vector<std::string>& extraEnvironment,
                    const std::filesystem::path& output);

}  // namespace testsupport
