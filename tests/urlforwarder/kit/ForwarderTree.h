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
    std::string Display{};          // empty: no DISPLAY
    std::optional<uid_t> AsUser{};  // run under this user and its group
};

// A temporary folder holding a copy of the forwarder executable and edition stand-ins below it.
// A stand-in is a script that records the arguments it was started with beside itself.
class ForwarderTree {
public:
    // `forwarderFolder` is where the forwarder copy lives, relative to the tree's root.
    explicit ForwarderTree(const std::filesystem::path& forwarderFolder = {});

    const std::filesystem::path& Root() const { return dir_.Path(); }
    const std::filesystem::path& Forwarder() const { return forwarder_; }

    // Adds an edition stand-in (an executable script) at `relative` below the forwarder's folder.
    std::filesystem::path AddEdition(const std::filesystem::path& relative);

    // Runs the forwarder with the given arguments (after the program name); bounded in time.
    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

    // The arguments a stand-in was started with, waiting a few seconds for it; none if it was not.
    static std::optional<std::vector<std::string>> StartedWith(const std::filesystem::path& edition,
                                                               int waitMs = 5000);

private:
    testsupport::TempDir dir_{"urlforwarder"};
    std::filesystem::path forwarder_;
};

}  // namespace urlforwardertest
