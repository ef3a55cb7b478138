// ctest-labels: server
// Versions published and patched by the builder, served by nginx over TLS, and applied by the
// launcher's patch engine to an installation of the oldest version.
#include <gtest/gtest.h>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/installation/PatchFacade.h"
#include "tests/publishing/PublishingFixture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestCa.h"

using namespace publishingtest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The parameter is the archive kind the patches are packed in, so the whole scenario runs once per
// kind, each time in a fresh temporary folder with its own publisher root.
class RoundTrip : public PublisherTest, public ::testing::WithParamInterface<PatchArchiveKind> {
protected:
    // Adds the owner's execute bit to whatever mode the file already has. The file must be staged
    // first, and the call is repeated for each version because publishing leaves the staging
    // folder empty.
    void MakeExecutable(const std::string& rel) {
        fs::permissions(config.StagingFolder / rel, fs::perms::owner_exec, fs::perm_options::add);
    }
    // Replaces the whole mode instead of adding to it. The bytes are written first, since a mode
    // such as 0444 would stop an ordinary user from opening the file for writing afterwards.
    void StageWithMode(const std::string& rel, const std::string& bytes, fs::perms mode) {
        Stage(rel, bytes);
        fs::permissions(config.StagingFolder / rel, mode);
    }
    // Every file's permission bits, so a lost mode change shows by name.
    static std::map<std::string, unsigned> Modes(const fs::path& folder) {
        std::map<std::string, unsigned> modes;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                modes[entry.path().lexically_relative(folder).generic_string()] = testsupport::ModeOf(entry.path());
        }
        return modes;
    }
};

}  // namespace

TEST_P(RoundTrip, PublishedPatchesBringAnInstallationToTheNewestVersion) {
    const PatchArchiveKind kind = GetParam();
    PatchBuilder builder(config, true);
    const std::string pack = RandomBytes(400000, 3);

    // Version 1.0 is the starting point for each kind of change. Data/removed.txt is never staged
    // again, so a patch has to delete it, and Data/thing is a file here but a folder from 1.1 on,
    // so the file has to go before the folder can be made.
    Stage("Corvessa", "#!/bin/sh\necho 1.0\n");
    MakeExecutable("Corvessa");
    Stage("Data/world.pak", pack);
    Stage("Data/same.txt", "unchanged");
    Stage("Data/removed.txt", "removed in 1.1");
    Stage("Logs/run.log", "published log 1.0");
    Stage("Logs/published-only.log", "dropped in 1.1");
    Stage("Data/mode.sh", "only its mode changes");
    Stage("Data/thing", "a file that becomes a folder");
    StageWithMode("Data/private.cfg", "only its mode changes, to private", fs::perms(0644));
    StageWithMode("Data/readonly.dat", pack.substr(0, 100000), fs::perms(0444));
    StageWithMode("Data/locked.txt", "writable in 1.0", fs::perms(0644));
    builder.PublishVersion("1.0");

    // The 16 bytes at offset 200000 are overwritten with 16 others, so world.pak keeps its size of
    // 400000 and only its content shows that it changed.
    std::string pack11 = pack;
    pack11.replace(200000, 16, "version 1.1 data");
    Stage("Corvessa", "#!/bin/sh\necho 1.1\n");
    MakeExecutable("Corvessa");
    Stage("Data/world.pak", pack11);
    Stage("Data/same.txt", "unchanged");
    Stage("Data/new/added.bin", RandomBytes(5000, 4));
    Stage("tool.sh", "a new executable");
    MakeExecutable("tool.sh");
    Stage("Logs/run.log", "published log 1.1");
    Stage("Logs/new.log", "new published log");
    Stage("Data/mode.sh", "only its mode changes");
    MakeExecutable("Data/mode.sh");
    Stage("Data/thing/inner.txt", "now inside a folder");
    StageWithMode("Data/private.cfg", "only its mode changes, to private", fs::perms(0600));
    // The same kind of change in a read-only file: 11 bytes replace 11 at offset 50000 and the
    // size stays 100000. The update has to replace a file that is mode 0444 both before and after.
    std::string readonly11 = pack.substr(0, 100000);
    readonly11.replace(50000, 11, "version 1.1");
    StageWithMode("Data/readonly.dat", readonly11, fs::perms(0444));
    StageWithMode("Data/locked.txt", "writable in 1.0", fs::perms(0644));
    builder.PublishVersion("1.1");

    Stage("Corvessa", "#!/bin/sh\necho 1.2\n");
    MakeExecutable("Corvessa");
    Stage("Data/world.pak", pack11 + "appended in 1.2");
    Stage("Data/same.txt", "unchanged");
    Stage("Data/new/added.bin", RandomBytes(5000, 4));
    Stage("tool.sh", "a new executable, changed");
    MakeExecutable("tool.sh");
    Stage("readme.txt", "new in 1.2");
    Stage("Data/mode.sh", "only its mode changes");
    MakeExecutable("Data/mode.sh");
    Stage("Data/thing/inner.txt", "now inside a folder");
    StageWithMode("Data/private.cfg", "only its mode changes, to private", fs::perms(0600));
    StageWithMode("Data/readonly.dat", readonly11 + "appended in 1.2", fs::perms(0444));
    // Content and mode change in the same step here, from 0644 to 0444, so the new bytes must
    // arrive and the file must still end up read-only.
    StageWithMode("Data/locked.txt", "read-only with new content in 1.2", fs::perms(0444));
    builder.PublishVersion("1.2");

    // Only neighbouring versions get a patch. With none from 1.0 straight to 1.2, the launcher has
    // to apply two in a row, 1.0 to 1.1 and then 1.1 to 1.2.
    builder.BuildPatch("1.0", "1.1", kind);
    builder.BuildPatch("1.1", "1.2", kind);

    testsupport::NginxServer server({.Root = config.PatchOutputFolder, .Tls = true});
    // The server's certificate comes from the test's own authority, so the deployment has to name
    // that authority's file before the launcher connects over TLS.
    world.Deploy([](DeploymentConfig& deployment) { deployment.CaFile = testsupport::TestCa::Instance().CaFile().string(); });

    // The launcher: another root, with version 1.0 installed and a log of its own.
    engine::Application::SetDataPath(dir / "launcher" / "data");
    InstallConfig launcher("Tavrin");
    // The version file was stored with the published files, so copying the 1.0 tree below also
    // tells the launcher which version is installed.
    launcher.VersionFile = launcher.EditionVersionFile;
    launcher.PatchBaseUrl = server.BaseUrl();
    launcher.PatchListUrl = server.BaseUrl() + std::string(PatchBuilder::PatchListFileName);
    const fs::path edition = launcher.RootFolder / launcher.EditionFolderName;
    FileSystemUtil::CopyDirectory(Stored("1.0"), edition, launcher);
    // Written after the copy, so it overwrites the published 1.0 log. The update must then leave
    // this text alone although 1.1 ships another run.log.
    WriteFile(edition / "Logs" / "run.log", "the user's own log");

    // RunUpdate adds a line for each reported error, so equality with this single line also proves
    // that none was reported.
    EXPECT_EQ(RunUpdate(launcher), std::vector<std::string>{"1.0 -> 1.2"});

    // Everything but the excluded files equals version 1.2, version file and exec bits included;
    // the excluded files keep the installation's state.
    auto expected = Tree(Stored("1.2"));
    // Version 1.2 has no Logs files, so both entries are added by hand. Logs/new.log from 1.1 is
    // left out on purpose: the comparison fails if a patch installs it.
    expected["Logs/run.log"] = "the user's own log";
    expected["Logs/published-only.log"] = "dropped in 1.1";
    EXPECT_EQ(Tree(edition), expected);
    auto expectedModes = Modes(Stored("1.2"));
    // The two logs take their expected mode from the installation itself, which leaves them out of
    // the comparison while every other file must match the store.
    for (const char* log : {"Logs/run.log", "Logs/published-only.log"}) expectedModes[log] = testsupport::ModeOf(edition / log);
    EXPECT_EQ(Modes(edition), expectedModes);
    EXPECT_FALSE(fs::exists(launcher.DownloadFolder));
    EXPECT_FALSE(fs::exists(launcher.BackupFolder));
}

// The generator puts the kind's name into the test name, so a failure shows which archive format
// broke.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip,
                         ::testing::Values(PatchArchiveKind::Zip, PatchArchiveKind::Tar, PatchArchiveKind::TarGz),
                         [](const auto& info) { return std::string(PatchArchiveKindName(info.param)); });
