// ctest-labels: server
// The account-service stand-in as a program of its own, as the launcher's local demo runs it.
#include "tests/support/AccountService.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/app/AccountFixture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ServerProcess.h"

using namespace accounttest;

// Starts the account service as a child process with its own user list and the sample deployment,
// signs in to it through the manager, then stops it and reads what it printed. The child must be
// listening before the deployment is pointed at its port, and stopped before its log is compared
// as a whole.
TEST_F(AccountTest, TheStandInRunsAsItsOwnProgramForDemos) {
    fs::path sample = fs::path(LAUNCHER_SOURCE_DIR) / "config" / "deployment.sample.json";
    testsupport::WriteFile(temp / "users.json", R"({"users": [{"email": "demo@example.com", "password": "demo pass"}]})");
    Secrets().push_back("demo pass");
    uint16_t port = testsupport::FreeLoopbackPort();
    pid_t child = ::fork();
    // The child only redirects its output and replaces itself; if that fails it exits with 127 and
    // never returns into the test run.
    if (child == 0) {
        int out = ::open((temp / "service.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(LAUNCHER_BINARY_DIR "/tests/account-service", "account-service", "--port", std::to_string(port).c_str(),
                "--cert", ca.CertFile().c_str(), "--key", ca.KeyFile().c_str(), "--users", (temp / "users.json").c_str(),
                "--deployment", sample.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    testsupport::WaitUntilListening(child, port, "account-service", (temp / "service.log").string());

    DeploymentConfig config = DeploymentConfig::Load(sample);
    config.CaFile = ca.CaFile();
    config.AccountBaseUrl = "https://127.0.0.1:" + std::to_string(port) + "/";
    Secrets().push_back(config.ClientSecret);
    world.Deploy([&](DeploymentConfig& current) { current = config; });
    ManagerOutcome outcome;
    manager.Login("demo@example.com", "demo pass", outcome.OnDone(), outcome.OnFailure());
    ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
    EXPECT_EQ(outcome.done, 1);
    EXPECT_EQ(manager.Profile().value_or(UserProfile{}).Email, "demo@example.com");
    // TearDown collects tokens from the fixture's own service only, so the child's token is added
    // here for the log check.
    Secrets().push_back(manager.Token().value_or(TokenResponse{}).AccessToken);

    testsupport::StopServerProcess(child);
    std::string printed = testsupport::ReadFile(temp / "service.log");
    EXPECT_EQ(printed, "listening on " + config.AccountBaseUrl + "\n");
}
