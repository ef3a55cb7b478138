#pragma once
// A publisher's installation in a temporary folder, and a recorder of the builder's callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/installation/PatchFacade.h"
#include "launchercore/publishing/PatchBuilder.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

namespace publishingtest {

namespace fs = std::filesystem;
using namespace launchercore;

using testsupport::RandomBytes;

// Every file below a folder: relative path -> content, with "+x" appended for files the owner
// may execute.
inline std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        files[entry.path().lexically_relative(folder).generic_string()] =
            testsupport::ReadFile(entry.path()) + (executable ? "+x" : "");
    }
    return files;
}

// Every callback of a builder as one line each: "error:<text>:<error message or ->", "status:..",
// "overall:0-7", "step:0-1", "advance:step", "advance:overall", "started:..", "finished:..",
// "file-started:..", "file-finished:..".
struct CallbackLog {
    std::vector<std::string> Lines;

    void Attach(PatchBuilder& builder) {
        builder.FileStarted.Set([this](const std::string& t) { Lines.push_back("file-started:" + t); });
        builder.FileFinished.Set([this](const std::string& t) { Lines.push_back("file-finished:" + t); });
        builder.Status.Set([this](const std::string& title, const std::string& t) {
            Lines.push_back("status:" + title + ":" + t);
        });
        builder.Error.Set([this](const std::string&, const std::string& t, const std::exception* e) {
            Lines.push_back("error:" + t + ":" + (e ? e->what() : "-"));
        });
        builder.OperationStarted.Set([this](const std::string& t) { Lines.push_back("started:" + t); });
        builder.OperationFinished.Set([this](const std::string& t) { Lines.push_back("finished:" + t); });
        builder.OverallRange.Set([this](int32_t a, int32_t b) {
            Lines.push_back("overall:" + std::to_string(a) + "-" + std::to_string(b));
        });
        builder.StepRange.Set([this](int32_t a, int32_t b) {
            Lines.push_back("step:" + std::to_string(a) + "-" + std::to_string(b));
        });
        builder.OverallAdvance.Set([this] { Lines.push_back("advance:overall"); });
        builder.StepAdvance.Set([this] { Lines.push_back("advance:step"); });
    }
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : Lines)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    size_t Count(const std::string& line) const {
        return static_cast<size_t>(std::count(Lines.begin(), Lines.end(), line));
    }
};

// Runs the launcher's patch engine on an installation: "<version before> -> <version after>",
// then one line per error report.
inline std::vector<std::string> RunUpdate(InstallConfig& launcher) {
    PatchFacade updater(launcher);
    std::vector<std::string> lines{updater.InstalledVersion().value_or("none") + " -> "};
    updater.SetError([&](const std::string&, const std::string& text, const std::exception& e) {
        lines.push_back(text + ": " + e.what());
    });
    updater.Run();
    lines.front() += updater.InstalledVersion().value_or("none");
    return lines;
}

// The launcher's root folder inside a temporary folder; the builder's folders are below it.
class PublisherTest : public ::testing::Test {
protected:
    // Writes a file into the staging folder (below the edition folder's place).
    void Stage(const std::string& rel, const std::string& bytes) { testsupport::WriteFile(config.StagingFolder / rel, bytes); }
    fs::path Stored(const std::string& version) const { return config.VersionStoreFolder / version / config.EditionFolderName; }

    testsupport::TempDir dir{"publishing"};
    testsupport::TestWorld world;
    // The configuration derives its root from the data folder, so that is set first.
    bool dataPathSet_ = (engine::Application::SetDataPath(dir / "root" / "data"), true);
    InstallConfig config{"Tavrin"};
};

}  // namespace publishingtest
