#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace urlforwardertest {

struct RunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Errors;
};

struct RunOptions {
    std::string Display{};                   // empty: no DISPLAY
    std::optional<uid_t> AsUser{};           // run under this user and its group
    std::vector<std::string> Runner{};       // a program that runs the forwarder (Wine); empty: none
    std::vector<std::string> Environment{};  // NAME=value entries set besides the test's own
    std::filesystem::path WorkingFolder{};   // empty: the test's own
};

// Runs a program (argv[0] a full path) with its output collected, for at most `limitSeconds`, a
// guard against a hang (a forwarder under Wine on a busy machine takes tens of seconds); a program
// still running then is killed (exit code -1).
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {}, int limitSeconds = 180);

// Starts a program in the background with its standard streams on /dev/null.
pid_t StartProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A temporary folder holding a copy of the forwarder executable and edition stand-ins below it.
// A stand-in records the arguments it was started with beside itself.
class ForwarderTree {
public:
    // `forwarderFolder` is where the forwarder copy lives, relative to the tree's root;
    // `executable` is the forwarder build to copy (empty: the Linux one).
    explicit ForwarderTree(const std::filesystem::path& forwarderFolder = {},
                           const std::filesystem::path& executable = {});

    const std::filesystem::path& Root() const { return dir_.Path(); }
    const std::filesystem::path& Forwarder() const { return forwarder_; }

    // Adds an edition stand-in at `relative` below the forwarder's folder: a copy of `standIn`,
    // or a script when it is empty.
    std::filesystem::path AddEdition(const std::filesystem::path& relative, const std::filesystem::path& standIn = {});

    // Runs the forwarder (through the options' runner) with the given arguments after the
    // program name; bounded in time.
    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

    // The arguments a stand-in was started with; none if it was not. The default wait only guards
    // against a hang: a stand-in started under Wine on a busy machine takes tens of seconds.
    static std::optional<std::vector<std::string>> StartedWith(const std::filesystem::path& edition,
                                                               int waitMs = 120000);

private:
    testsupport::TempDir dir_{"urlforwarder"};
    std::filesystem::path forwarder_;
};

}  // namespace urlforwardertest
