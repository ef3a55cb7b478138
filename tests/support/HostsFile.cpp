#include "tests/support/HostsFile.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/SelfProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

// Set in the child only: the folder that holds the hosts file and gets the reason it could not be
// bound.
const char* ChildFolderVariable = "TESTSUPPORT_HOSTS_FOLDER";
const int CannotBindStatus = 77;

std::string Failed(const std::string& step) {
    return "cannot " + step + ": " + std::strerror(errno);
}

// Gives this thread, and the threads it starts afterwards, `file` as /etc/hosts; answers "" or
// what went wrong.
std::string BindOverEtcHosts(const std::filesystem::path& file) {
    if (::unshare(CLONE_NEWNS) != 0) return Failed("enter a mount namespace of its own");
    // Mounts shared with the parent namespace would carry the bind mount back out to it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Failed("make the mounts private");
    if (::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return Failed("bind " + file.string() + " over /etc/hosts");
    return "";
}

}  // namespace

void RunWithHostsFile(const std::string& hosts, const std::function<void()>& body) {
    if (const char* folder = std::getenv(ChildFolderVariable)) {
        const std::string problem = BindOverEtcHosts(std::filesystem::path(folder) / "hosts");
        if (!problem.empty()) {
            WriteFile(std::filesystem::path(folder) / "problem", problem);
            std::_Exit(CannotBindStatus);
        }
        body();
        return;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    TempDir folder("lc-hosts");
    WriteFile(folder / "hosts", hosts);
    const pid_t child = SpawnSelfInto(name, {std::string(ChildFolderVariable) + "=" + folder.Path().string()},
                                      folder / "output");
    ASSERT_GT(child, 0) << "cannot start the test again in a child process";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string output = ReadFile(folder / "output");
    if (WIFEXITED(status) && WEXITSTATUS(status) == CannotBindStatus)
        GTEST_SKIP() << "no hosts file of its own for this test: " << ReadFile(folder / "problem")
                     << " (it needs root, outside a container that forbids mounts)";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        FAIL() << "the test with its own hosts file failed (wait status " << status << "):\n" << output;
    if (output.find("[  SKIPPED ] " + name) != std::string::npos)
        GTEST_SKIP() << "the test with its own hosts file skipped:\n" << output;
    EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << "the child did not run the test:\n"
                                                                      << output;
}

}  // namespace testsupport
