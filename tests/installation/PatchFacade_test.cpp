// ctest-labels: server
#include <gtest/gtest.h>

#include "launchercore/foundation/InstallSettings.h"
#include "launchercore/installation/PatchFacade.h"
#include "tests/installation/PatchServerFixture.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TestWorld.h"

using namespace patchtest;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The configuration's fields that a settings file sets.
std::vector<std::string> Snapshot(const InstallConfig& c) {
    // Numbers and paths become text, so one comparison covers the whole set and a failed one
    // prints every value. A field left out of this list could change without the "nothing changed"
    // tests noticing.
    return {c.PatchListUrl, c.PatchBaseUrl, c.InstallBaseUrl, c.RepairBaseUrl, std::to_string(c.DownloadRetries),
            c.ExecutablePath.string(), c.ShortcutName, c.ServerUser, c.ServerPassword,
            std::to_string(c.InstallNextToLauncher), c.ProgramFolderName, c.ProgramFilesFolder.string()};
}

}  // namespace

// The facade works on the very configuration that config() returns: what LoadSettings applies is
// read back through config(), and a test may still alter config() after the facade is built.
class PatchFacadeTest : public ::testing::Test {
protected:
    // Encrypts with the configuration's own pass phrase, so a file written here that is refused
    // was refused for its content, not its encryption.
    void WriteSettings(const std::string& plainXml) {
        WriteFile(config().SettingsFile, StringCipher::Encrypt(plainXml, config().PassPhrase));
    }
    InstallConfig& config() { return *install.Config; }

    // Declared first because members are built in this order and the installation root lies inside
    // this folder; destruction runs the other way round, so the folder goes last.
    testsupport::TempDir dir{"patch-facade"};
    Installation install{dir / "root"};
    PatchFacade facade{*install.Config};
    testsupport::TestWorld world;
};

TEST_F(PatchFacadeTest, LoadSettingsWithoutAFileChangesNothingAndLogsNothing) {
    auto before = Snapshot(config());
    facade.LoadSettings();
    EXPECT_EQ(Snapshot(config()), before);
    EXPECT_EQ(facade.Settings, InstallSettings());
    EXPECT_EQ(Lines(config().LogFile).size(), 0u);
}

TEST_F(PatchFacadeTest, LoadSettingsAppliesAGoodFile) {
    InstallSettings settings;
    settings.PatchListUrl = "https://updates.example.test/list.txt";
    settings.DownloadRetries = 5;
    settings.ExecutableName = "Tavrin.x86_64";
    WriteSettings(InstallSettings::ToXml(settings));

    facade.LoadSettings();

    EXPECT_EQ(facade.Settings, settings);
    EXPECT_EQ(config().PatchListUrl, "https://updates.example.test/list.txt");
    EXPECT_EQ(config().DownloadRetries, 5);
    // The file holds a bare name; the path is that name joined to the root folder.
    EXPECT_EQ(config().ExecutablePath, config().RootFolder / "Tavrin.x86_64");
    EXPECT_FALSE(config().InstallNextToLauncher);  // the record's own default
    EXPECT_EQ(Lines(config().LogFile).size(), 0u);
}

TEST_F(PatchFacadeTest, LoadSettingsRefusesABadFileWithOneLogLine) {
    // Joined to the root folder, this name would climb two levels up and leave it.
    InstallSettings hostile;
    hostile.ExecutableName = "../../usr/bin/evil";
    InstallSettings insecure;
    insecure.PatchBaseUrl = "file:///etc/";
    // Each lambda only writes its file and runs later, inside the loop. The first two cases fail
    // at decryption, the next two at reading the XML or a number, and the last two are readable
    // files whose values are refused.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"not encrypted", [&] { WriteFile(config().SettingsFile, InstallSettings::ToXml(InstallSettings())); }},
        {"wrong pass phrase", [&] { WriteFile(config().SettingsFile, StringCipher::Encrypt("<InstallSettings/>", "other")); }},
        {"malformed XML", [&] { WriteSettings("<InstallSettings><DownloadRetries>"); }},
        {"bad number", [&] { WriteSettings("<InstallSettings><DownloadRetries>x</DownloadRetries></InstallSettings>"); }},
        {"path as executable", [&] { WriteSettings(InstallSettings::ToXml(hostile)); }},
        {"foreign scheme", [&] { WriteSettings(InstallSettings::ToXml(insecure)); }},
    };
    for (const auto& [name, write] : cases) {
        SCOPED_TRACE(name);
        auto before = Snapshot(config());
        // The log grows from case to case, so each one is measured against its own starting count:
        // the first goes from 0 to 1, the second from 1 to 2.
        size_t lines = Lines(config().LogFile).size();
        write();
        facade.LoadSettings();
        EXPECT_EQ(Snapshot(config()), before);
        EXPECT_EQ(facade.Settings, InstallSettings());
        EXPECT_EQ(Lines(config().LogFile).size(), lines + 1);
        // Needs a non-empty password: an empty one would be found at position 0 and fail the
        // check.
        EXPECT_EQ(ReadFile(config().LogFile).find(config().ServerPassword), std::string::npos);
    }
}

class PatchFacadeRunTest : public PatchFacadeTest {
protected:
    void SetUp() override {
        server = StartPatchServer(world, dir / "server", config());
        builder.AddVersion("1.0", {{"bin/game", {testsupport::RandomBytes(50000, 1), fs::perms(0755)}}, {"a.txt", {"a"}}});
        Tree next = builder.Version("1.0");
        // The stored tree includes a version file naming 1.0. It must not be carried over into the
        // content of 1.1.
        next.erase(std::string(VersionFileName));
        // One file changes, one is added below and a.txt stays the same, so the patch has a case
        // of each.
        next["bin/game"].Content += "patched";
        next["b.txt"] = {"b"};
        builder.AddVersion("1.1", next);
        builder.WriteList({builder.BuildPatch("1.0", "1.1", PatchArchiveKind::Zip)});
    }

    std::unique_ptr<testsupport::NginxServer> server;
    PatchServerBuilder builder{dir / "server", dir / "work", "CorvessaTavrin"};
};

TEST_F(PatchFacadeRunTest, RunsWithoutAnyCallbackSet) {
    WriteTree(install.EditionFolder(), builder.Version("1.0"));
    EXPECT_EQ(facade.InstalledVersion(), "1.0");
    EXPECT_TRUE(facade.HasUpdate());
    facade.Run();
    EXPECT_EQ(facade.InstalledVersion(), "1.1");
    // Comparing whole trees also catches leftover files and a wrong version file.
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.1"));
    EXPECT_FALSE(facade.RestartNeeded());
}

TEST_F(PatchFacadeRunTest, RootFolderModeAppliesOntoTheRootAndAsksForARestart) {
    // The edition's files lie directly in the root, and so does its version file.
    WriteTree(config().RootFolder, builder.Version("1.0"));
    // Both settings change together: the patch then lands in the root, and the installed version
    // is read from there as well.
    config().StripEditionPrefix = true;
    config().VersionFile = config().RootFolder / VersionFileName;
    std::vector<std::string> errors;
    facade.SetError([&](const std::string&, const std::string&, const std::exception& e) { errors.push_back(e.what()); });

    facade.Run();

    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(facade.InstalledVersion(), "1.1");
    EXPECT_EQ(ReadFile(config().RootFolder / "bin/game"), builder.Version("1.1").at("bin/game").Content);
    EXPECT_TRUE(fs::exists(config().RootFolder / "b.txt"));
    // Had the edition prefix been kept, the patch would have created this folder.
    EXPECT_FALSE(fs::exists(install.EditionFolder()));
    EXPECT_TRUE(facade.RestartNeeded());
}
