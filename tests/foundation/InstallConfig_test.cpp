/*
 * Checks how InstallConfig derives its paths and settings from the data folder and the deployment
 * values, which edition names it refuses, and how RebuildPaths moves the paths after a change of
 * root. The fixture points the application at a temporary folder before any config is built, since
 * the constructor reads those locations. Most expected paths are put together from the class's own
 * constants, so these tests pin the structure more than the names. A last test without the fixture
 * covers the AppPaths texts.
 */
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "launchercore/foundation/AppPaths.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace launchercore;
namespace fs = std::filesystem;

class InstallConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root folder of a config is the parent of this data folder, so the tests expect
        // dir/launcher.
        engine::Application::SetDataPath(dir / "launcher" / "data");
        engine::Application::SetProgramFilesFolder(dir / "programs");
    }

    // Declared before world, so the folder exists first and is removed last.
    testsupport::TempDir dir{"install-config"};
    testsupport::TestWorld world;
};

TEST_F(InstallConfigTest, ConstructionDerivesFromTheDataFolderAndDeployment) {
    InstallConfig config("Tavrin");
    const fs::path root = dir / "launcher";
    const DeploymentConfig& deployment = DeploymentConfig::Current();

    EXPECT_EQ(config.RootFolder, root);
    EXPECT_EQ(config.EditionFolderName, std::string(InstallConfig::EditionFolderPrefix) + "Tavrin");
    // The executable still lies in the default edition folder.
    EXPECT_EQ(config.ExecutablePath, root / InstallConfig::DefaultEditionFolderName / InstallConfig::ExecutableFileName);
    EXPECT_EQ(config.LogFile, root / InstallConfig::LogFolderName / InstallConfig::FirstLogFileName);
    EXPECT_EQ(config.EditionVersionFile, root / config.EditionFolderName / VersionFileName);
    EXPECT_EQ(config.VersionFile, root / VersionFileName);
    EXPECT_EQ(config.ProgramFilesFolder, dir / "programs" / InstallConfig::DefaultProgramFolderName);

    // Folders end with a separator, files and the backup folder do not.
    EXPECT_EQ(config.StagingFolder.string(), (root / "Staging").string() + "/");
    EXPECT_EQ(config.PatchWorkFolder.string(), (root / "PatchOutput" / "Work").string() + "/");
    EXPECT_EQ(config.PatchSpareFolder.string(), (root / "PatchOutput" / "Spare").string() + "/");
    // A path that ends with a separator has an empty file name.
    EXPECT_EQ(config.DownloadFolder.filename(), "");
    // The settings folder and the settings file share the same text and differ only in the
    // trailing separator.
    EXPECT_EQ(config.SettingsFolder.string(), config.SettingsFile.string() + "/");
    EXPECT_EQ(config.BackupFolder, root / InstallConfig::BackupFolderName);
    EXPECT_NE(config.BackupFolder.string().back(), '/');

    EXPECT_EQ(config.FieldSeparator, '>');
    // The two kinds of patch entry could not be told apart by extension if these were equal.
    EXPECT_NE(InstallConfig::DeltaExtension, InstallConfig::DeleteMarkerExtension);
    EXPECT_EQ(config.PassPhrase, deployment.PassPhrase);
    EXPECT_EQ(config.ServerUser, deployment.ServerUser);
    EXPECT_EQ(config.ServerPassword, deployment.ServerPassword);
    EXPECT_EQ(config.PatchListUrl, deployment.PatchListUrl);
    EXPECT_EQ(config.PatchBaseUrl, deployment.PatchBaseUrl);
    EXPECT_EQ(config.InstallBaseUrl, deployment.InstallBaseUrl);
    EXPECT_EQ(config.RepairBaseUrl, deployment.RepairBaseUrl);
    EXPECT_EQ(config.SpareUrl1, deployment.SpareUrl1);
    EXPECT_EQ(config.DownloadRetries, 3);
    EXPECT_EQ(config.SpareCount, 10);
    EXPECT_EQ(config.DownloadBufferSize, 8192);
    EXPECT_TRUE(config.InstallNextToLauncher);
    EXPECT_FALSE(config.UseCredentials);
    EXPECT_FALSE(config.StripEditionPrefix);
    // Compared as one array, so a failure shows all five flags; the fourth is the only one that is
    // off.
    EXPECT_EQ((std::array{config.SpareFlag1, config.SpareFlag2, config.SpareFlag3, config.SpareFlag4, config.SpareFlag5}),
              (std::array{true, true, true, false, true}));
}

TEST_F(InstallConfigTest, EditionNamesThatWouldLeaveTheRootAreRefused) {
    // Covers both kinds of separator and ".." on its own or at the end of a name. The explicit
    // length of 3 keeps the zero byte in the last string, which would otherwise end at "a".
    const std::vector<std::string> refused = {"../../etc", "a/b", "a\\b", "..", "x..", std::string("a\0b", 3)};
    for (const std::string& name : refused) {
        // The object needs a name: InstallConfig(name) as a statement would declare a new variable
        // called name instead of passing the string.
        EXPECT_THROW(InstallConfig config(name), ArgumentError) << name;
    }
    // An empty name and a single dot inside a name are allowed.
    for (const char* name : {"", "Tavrin", "Tavrin 2", "Tav.rin"}) EXPECT_NO_THROW(InstallConfig config(name)) << name;
}

TEST_F(InstallConfigTest, RebuildPathsMovesEveryDerivedPathButNotProgramFiles) {
    InstallConfig config("Quenly");
    const fs::path programFiles = config.ProgramFilesFolder;
    const std::string passPhrase = config.PassPhrase;
    // Set by hand before the rebuild: the folder name must feed the new paths, and the changed
    // address must survive instead of being read from the deployment again.
    config.EditionFolderName = "Elsewhere";
    config.PatchBaseUrl = "https://changed.test/";

    const fs::path newRoot = dir / "moved";
    config.RootFolder = newRoot;
    // Assigning RootFolder moves nothing by itself; the other paths follow only with this call,
    // which returns the new edition version file.
    fs::path result = config.RebuildPaths();

    EXPECT_EQ(result, newRoot / "Elsewhere" / VersionFileName);
    EXPECT_EQ(config.EditionVersionFile, result);
    EXPECT_EQ(config.ExecutablePath, newRoot / InstallConfig::ExecutableFileName);  // directly in the root
    EXPECT_EQ(config.LogFile, newRoot / InstallConfig::LogFolderName / InstallConfig::SecondLogFileName);
    // Without this difference the check above could not tell a rebuilt log path from one using the
    // constructor's file name.
    EXPECT_NE(InstallConfig::FirstLogFileName, InstallConfig::SecondLogFileName);
    for (const fs::path* p : {&config.StagingFolder, &config.VersionStoreFolder, &config.PatchWorkFolder,
                              &config.PatchSpareFolder, &config.PatchOutputFolder, &config.ExtraPublisherFolder1,
                              &config.ExtraPublisherFolder2, &config.DownloadFolder, &config.SettingsFolder,
                              &config.VersionFile, &config.SettingsFile, &config.BackupFolder}) {
        // rfind with position 0 tests for a prefix. The added slash keeps a sibling such as
        // "moved2" from passing.
        EXPECT_EQ(p->string().rfind(newRoot.string() + "/", 0), 0u) << *p;
    }
    // The program folder does not hang from the root, so it must stay where it was.
    EXPECT_EQ(config.ProgramFilesFolder, programFiles);
    EXPECT_EQ(config.RootFolder, newRoot);
    EXPECT_EQ(config.EditionFolderName, "Elsewhere");
    EXPECT_EQ(config.PatchBaseUrl, "https://changed.test/");
    EXPECT_EQ(config.PassPhrase, passPhrase);
}

TEST(AppPaths, FixedTexts) {
    EXPECT_EQ(AppPaths::ModuleFolder().back(), '/');
    EXPECT_TRUE(fs::is_directory(AppPaths::ModuleFolder()));
    // The suffix loses its first character before it is joined to the product path.
    EXPECT_EQ(AppPaths::CachePath(), AppPaths::ProductPath() + AppPaths::CacheSuffix().substr(1));
    // The slashes on both sides make sure the name is a whole folder in the path and not part of a
    // longer one.
    EXPECT_NE(AppPaths::ProductPath().find(std::string("/") + std::string(InstallConfig::DefaultProgramFolderName) + "/"),
              std::string::npos);
    EXPECT_EQ(AppPaths::DebugLanguage(), "en");
}
