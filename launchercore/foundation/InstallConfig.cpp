/*
 * Fills the configuration record of one edition from the player's data path, the deployment
 * configuration and fixed names. The constructor checks the edition name, sets the root and
 * derives everything else from it. Later changes to the root or edition folder reach the dependent
 * paths only through RebuildPaths, which shares one derivation step with the constructor.
 */
#include "launchercore/foundation/InstallConfig.h"

#include "engine/Application.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

// A folder path: the name followed by the separator.
fs::path Folder(const fs::path& parent, std::string_view name) { return parent / name / ""; }

// If the data path ended with a separator, parent_path would strip just that and return the data
// folder itself.
fs::path RootFromDataFolder() { return engine::Application::DataPath().parent_path(); }

}  // namespace

bool InstallConfig::IsEditionName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the searched set; as a plain C string the literal
    // would end before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

InstallConfig::InstallConfig(std::string_view editionName) {
    if (!IsEditionName(editionName))
        throw ArgumentError("an edition name must not contain separators or \"..\": " +
                            Utf8::Sanitize(editionName));
    const DeploymentConfig& deployment = DeploymentConfig::Current();
    // Must be set before DeriveSharedPaths, which builds every path on it.
    RootFolder = RootFromDataFolder();
    DeriveSharedPaths();
    LogFile = RootFolder / LogFolderName / FirstLogFileName;
    PassPhrase = deployment.PassPhrase;
    PatchListUrl = deployment.PatchListUrl;
    PatchBaseUrl = deployment.PatchBaseUrl;
    InstallBaseUrl = deployment.InstallBaseUrl;
    RepairBaseUrl = deployment.RepairBaseUrl;
    // Uses the default edition folder: EditionFolderName is set only below.
    ExecutablePath = RootFolder / DefaultEditionFolderName / ExecutableFileName;
    // The name follows the prefix directly, with no separator, so "Beta" yields the prefix with
    // "Beta" attached. An empty name passes the check and yields the bare prefix.
    EditionFolderName = std::string(EditionFolderPrefix) + std::string(editionName);
    ShortcutName = DefaultShortcutName;
    ProgramFolderName = DefaultProgramFolderName;
    ProgramFilesFolder = engine::Application::ProgramFilesFolder() / ProgramFolderName;
    EditionVersionFile = RootFolder / EditionFolderName / VersionFileName;
    ServerUser = deployment.ServerUser;
    ServerPassword = deployment.ServerPassword;
    SpareUrl1 = deployment.SpareUrl1;
    SpareUrl2 = deployment.SpareUrl2;
}

fs::path InstallConfig::RebuildPaths() {
    DeriveSharedPaths();
    LogFile = RootFolder / LogFolderName / SecondLogFileName;
    // Resets the path to the fixed file name, so an executable name set earlier by
    // InstallSettings::ApplyTo is replaced.
    ExecutablePath = RootFolder / ExecutableFileName;
    EditionVersionFile = RootFolder / EditionFolderName / VersionFileName;
    return EditionVersionFile;
}

void InstallConfig::DeriveSharedPaths() {
    StagingFolder = Folder(RootFolder, StagingFolderName);
    VersionStoreFolder = Folder(RootFolder, VersionStoreFolderName);
    PatchOutputFolder = Folder(RootFolder, PatchOutputFolderName);
    // This and the next folder lie inside PatchOutputFolder, which therefore has to be derived
    // first.
    PatchWorkFolder = Folder(PatchOutputFolder, PatchWorkFolderName);
    PatchSpareFolder = Folder(PatchOutputFolder, PatchSpareFolderName);
    ExtraPublisherFolder1 = Folder(RootFolder, ExtraPublisherFolder1Name);
    ExtraPublisherFolder2 = Folder(RootFolder, ExtraPublisherFolder2Name);
    DownloadFolder = Folder(RootFolder, DownloadFolderName);
    SettingsFolder = Folder(RootFolder, SettingsName);
    VersionFile = RootFolder / VersionFileName;
    SettingsFile = RootFolder / SettingsName;
    BackupFolder = RootFolder / BackupFolderName;
}

}  // namespace launchercore
