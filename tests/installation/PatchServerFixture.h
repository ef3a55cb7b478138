#pragma once
// A patch server built by the test from real version trees: each version is a tree of files of
// one edition folder; a patch between two versions holds a delta for every changed file (made
// with the delta library), the whole file for new and small changed files, and a delete marker
// for removed ones, packed with bsdtar, with its encrypted manifest and its patch-list line.
// Also an installation to patch: a root folder with an edition folder and a configuration
// pointing at both, and the notices of a run recorded in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "launchercore/installation/PatchInfo.h"
#include "tests/installation/delta/DeltaFixtures.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

namespace patchtest {

using namespace launchercore;
namespace fs = std::filesystem;

struct FileSpec {
    std::string Content;
    fs::perms Mode = fs::perms(0644);
    bool operator==(const FileSpec&) const = default;
};
// Paths relative to the edition folder, '/' separated.
using Tree = std::map<std::string, FileSpec>;

inline std::ostream& operator<<(std::ostream& out, const FileSpec& file) {
    return out << "(" << file.Content.size() << " bytes, mode " << std::oct << static_cast<int>(file.Mode) << std::dec
               << ")";
}

inline std::string PassPhrase() { return DeploymentConfig::Current().PassPhrase; }

// The installed-version file's content for a version, as the publisher writes it.
inline std::string VersionFileContent(const std::string& version) {
    return StringCipher::Encrypt(version, PassPhrase()) + "\r\n";
}

// A tree of the given version: its version file plus the files.
inline Tree WithVersion(Tree tree, const std::string& version) {
    tree[std::string(VersionFileName)] = {VersionFileContent(version)};
    return tree;
}

inline void WriteTree(const fs::path& editionFolder, const Tree& tree) {
    for (const auto& [path, file] : tree) {
        testsupport::WriteFile(editionFolder / path, file.Content);
        fs::permissions(editionFolder / path, file.Mode, fs::perm_options::replace);
    }
}

// Every regular file below the folder with its content and permission bits.
inline Tree ReadTree(const fs::path& editionFolder) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(editionFolder)) {
        if (!entry.is_regular_file()) continue;
        tree[entry.path().lexically_relative(editionFolder).generic_string()] = {
            testsupport::ReadFile(entry.path()), entry.status().permissions() & fs::perms::all};
    }
    return tree;
}

// Every folder below the folder, relative and '/' separated: with ReadTree, the whole installation.
inline std::set<std::string> ReadFolders(const fs::path& editionFolder) {
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(editionFolder)) {
        if (entry.is_directory() && !entry.is_symlink())
            folders.insert(entry.path().lexically_relative(editionFolder).generic_string());
    }
    return folders;
}

inline void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Builds patches into a folder that a server publishes.
class PatchServerBuilder {
public:
    PatchServerBuilder(fs::path publishFolder, fs::path workFolder, std::string edition)
        : publish_(std::move(publishFolder)), work_(std::move(workFolder)), edition_(std::move(edition)) {
        fs::create_directories(publish_);
    }

    void AddVersion(const std::string& version, const Tree& files) { versions_[version] = WithVersion(files, version); }
    const Tree& Version(const std::string& version) const { return versions_.at(version); }

    // Lets a test spoil a package: called with the staged edition folder and the manifest text
    // before they are packed and encrypted.
    using Tamper = std::function<void(const fs::path& stagedEdition, std::string& manifest)>;

    // Builds the package from -> to and answers its patch-list line.
    std::string BuildPatch(const std::string& from, const std::string& to, PatchArchiveKind kind,
                           const Tamper& tamper = {}) {
        PatchInfo info(VersionNumber::Parse(from), VersionNumber::Parse(to));
        const fs::path stage = work_ / ("stage-" + info.BaseName());
        const fs::path staged = stage / edition_;
        fs::remove_all(stage);
        fs::create_directories(staged);
        const Tree& oldTree = versions_.at(from);
        const Tree& newTree = versions_.at(to);
        std::string manifest;
        for (const auto& [path, file] : newTree) {
            auto old = oldTree.find(path);
            if (old != oldTree.end() && old->second == file) continue;
            if (old == oldTree.end() || file.Content.size() < 64) {
                testsupport::WriteFile(staged / path, file.Content);
                fs::permissions(staged / path, file.Mode, fs::perm_options::replace);
                continue;
            }
            const fs::path basis = work_ / "basis", target = work_ / "target";
            testsupport::WriteFile(basis, old->second.Content);
            testsupport::WriteFile(target, file.Content);
            fs::path delta = staged / (path + std::string(PatchEngine::DeltaSuffix));
            fs::create_directories(delta.parent_path());
            deltatest::WriteDelta(basis, target, delta);
            fs::remove(delta.string() + ".sig");
            manifest += edition_ + "/" + path + ">" + HashUtil::Sha1FileBase64(target) + "\r\n";
        }
        for (const auto& [path, file] : oldTree) {
            if (!newTree.count(path)) testsupport::WriteFile(staged / (path + std::string(PatchEngine::DeleteMarkerSuffix)), "");
        }
        if (tamper) tamper(staged, manifest);

        const fs::path archive = publish_ / info.ArchiveName();
        fs::remove(archive);
        std::string format = kind == PatchArchiveKind::Zip ? "--format zip" : kind == PatchArchiveKind::Tar ? "--format ustar" : "-z --format ustar";
        Shell("bsdtar -c " + format + " -f '" + archive.string() + "' -C '" + stage.string() + "' '" + edition_ + "'");
        testsupport::WriteFile(publish_ / info.ManifestName(), StringCipher::Encrypt(manifest, PassPhrase()));
        return from + ">" + to + ">" + HashUtil::Sha1FileBase64(archive) + ">" + std::string(PatchArchiveKindName(kind)) + "\r\n";
    }

    void WriteList(const std::vector<std::string>& lines, const std::string& name = "patchlist.txt") const {
        std::string text;
        for (const auto& line : lines) text += line;
        testsupport::WriteFile(publish_ / name, text);
    }

private:
    fs::path publish_;
    fs::path work_;
    std::string edition_;
    std::map<std::string, Tree> versions_;
};

// A TLS server on loopback publishing `folder` (certificate of the test CA), with the
// configuration's list and base addresses pointing at it; transfers trust the test CA until the
// world ends.
inline std::unique_ptr<testsupport::NginxServer> StartPatchServer(testsupport::TestWorld& world, const fs::path& folder,
                                                                   InstallConfig& config) {
    world.Deploy([](DeploymentConfig& deployment) { deployment.CaFile = testsupport::TestCa::Instance().CaFile().string(); });
    auto server = std::make_unique<testsupport::NginxServer>(testsupport::NginxOptions{.Root = folder, .Tls = true});
    config.PatchListUrl = server->BaseUrl() + "patchlist.txt";
    config.PatchBaseUrl = server->BaseUrl();
    return server;
}

// One recorded notice: its kind and its texts or numbers, in one line.
struct Recorder {
    std::vector<std::string> Notices;
    std::vector<std::string> Errors;

    void Attach(UpdateCallbacks& callbacks) {
        callbacks.FileFinished.Set([this](const std::string& p) { Add("FileFinished " + p); });
        callbacks.FileStarted.Set([this](const std::string& p) { Add("FileStarted " + p); });
        callbacks.Status.Set([this](const std::string& t, const std::string& x) { Add("Status " + t + " | " + x); });
        callbacks.Fault.Set([this](const std::string& t, const std::string&, const std::exception&) { Add("Fault " + t); });
        callbacks.Error.Set([this](const std::string& t, const std::string& x, const std::exception& e) {
            Add("Error " + t + " | " + x);
            Errors.push_back(e.what());
        });
        callbacks.OperationStarted.Set([this](const std::string& t) { Add("OperationStarted " + t); });
        callbacks.OperationFinished.Set([this](const std::string& t) { Add("OperationFinished " + t); });
        callbacks.OverallRange.Set([this](int a, int b) { Add("OverallRange " + std::to_string(a) + " " + std::to_string(b)); });
        callbacks.StepRange.Set([this](int a, int b) { Add("StepRange " + std::to_string(a) + " " + std::to_string(b)); });
        callbacks.OverallAdvance.Set([this] { Add("OverallAdvance"); });
        callbacks.StepAdvance.Set([this] { Add("StepAdvance"); });
        callbacks.DownloadProgress.Set([this](int64_t, int64_t, int) { Add("DownloadProgress"); });
        callbacks.DownloadCompleted.Set([this] { Add("DownloadCompleted"); });
    }
    void Add(std::string notice) { Notices.push_back(std::move(notice)); }

    // The notices that start with `kind`, in order.
    std::vector<std::string> Only(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& n : Notices) {
            if (n.rfind(kind, 0) == 0) out.push_back(n);
        }
        return out;
    }
};

// The shipped English texts; the language preference goes to a file in `folder`.
inline void UseEnglishTexts(const fs::path& folder) {
    engine::PlayerPrefs::SetFile(folder / "prefs.json");
    engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    LocalizationManager::Instance().Load("en");
}

// The text of a localization key, as the engine shows it.
inline std::string Text(std::string_view key) { return LocalizationManager::Instance().Get(key); }

// An installation below a temporary folder: root/data is the player's data folder, the edition
// folder lies in the root, and the configuration reads its version file there.
struct Installation {
    explicit Installation(const fs::path& root, const std::string& editionName = "Tavrin") {
        UseEnglishTexts(root.parent_path());
        engine::Application::SetDataPath(root / "data");
        Config = std::make_unique<InstallConfig>(editionName);
        Config->VersionFile = Config->RootFolder / Config->EditionFolderName / VersionFileName;
        Config->EditionVersionFile = Config->VersionFile;
    }
    fs::path EditionFolder() const { return Config->RootFolder / Config->EditionFolderName; }

    std::unique_ptr<InstallConfig> Config;
};

}  // namespace patchtest
