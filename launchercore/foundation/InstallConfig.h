#pragma once
// The configuration record of one edition's installation: every folder and file the update
// engines, the installer, the publisher and the edition controller touch, the server addresses,
// the field separator of manifest and patch-list lines, the cipher pass phrase, and a few
// numbers and flags. A plain mutable record, shared by reference; it does no input or output.
//
// Folder paths end with a separator (their last element is empty), file paths do not; so
// SettingsFolder is SettingsFile plus a trailing separator. BackupFolder has no trailing
// separator, as its readers expect.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace launchercore {

// File name of the encrypted installed-version file inside an edition folder; shared by the
// install configuration, the patch engine and the installer engine.
inline constexpr std::string_view VersionFileName = "version.dat";

struct InstallConfig {
    // Fixed names of the installation layout.
    static constexpr std::string_view StagingFolderName = "Staging";
    static constexpr std::string_view VersionStoreFolderName = "VersionStore";
    static constexpr std::string_view PatchOutputFolderName = "PatchOutput";
    static constexpr std::string_view PatchWorkFolderName = "Work";
    static constexpr std::string_view PatchSpareFolderName = "Spare";
    static constexpr std::string_view ExtraPublisherFolder1Name = "PublishExtra1";
    static constexpr std::string_view ExtraPublisherFolder2Name = "PublishExtra2";
    static constexpr std::string_view LogFolderName = "Logs";
    static constexpr std::string_view FirstLogFileName = "install.log";   // after construction
    static constexpr std::string_view SecondLogFileName = "update.log";   // after RebuildPaths
    static constexpr std::string_view DownloadFolderName = "Download";
    static constexpr std::string_view SettingsName = "settings.dat";
    static constexpr std::string_view BackupFolderName = "Backup";
    // File-name extensions of a patch archive's entries: those the publisher writes are those the
    // patch engine reads.
    static constexpr std::string_view DeltaExtension = ".delta";
    static constexpr std::string_view DeleteMarkerExtension = ".deleted";
    static constexpr std::string_view DefaultEditionFolderName = "Corvessa";
    static constexpr std::string_view EditionFolderPrefix = "Corvessa";
    static constexpr std::string_view ExecutableFileName = "Corvessa";
    static constexpr std::string_view DefaultShortcutName = "Corvessa";
    static constexpr std::string_view DefaultProgramFolderName = "Corvessa";

    // Builds the record for one edition: the root is the parent of the player's data folder,
    // the addresses and secrets come from the deployment configuration. Throws ArgumentError for
    // a name that is no edition name.
    explicit InstallConfig(std::string_view editionName);

    // An edition name becomes part of a folder name below the root: no separators, no "..".
    static bool IsEditionName(std::string_view name);

    // Re-derives every path from RootFolder and EditionFolderName and answers the new
    // EditionVersionFile. ExecutablePath then lies directly in the root and LogFile carries the
    // second log-file name. ProgramFilesFolder and all non-path fields stay as they are.
    std::filesystem::path RebuildPaths();

    std::filesystem::path RootFolder;
    std::filesystem::path StagingFolder;
    std::filesystem::path VersionStoreFolder;
    std::filesystem::path PatchWorkFolder;
    std::filesystem::path PatchSpareFolder;
    std::filesystem::path PatchOutputFolder;
    std::filesystem::path ExtraPublisherFolder1;
    std::filesystem::path ExtraPublisherFolder2;
    std::filesystem::path LogFile;
    std::filesystem::path DownloadFolder;
    std::filesystem::path SettingsFolder;
    char FieldSeparator = '>';
    std::string PassPhrase;  // secret: never logged or shown
    std::filesystem::path VersionFile;
    std::string PatchListUrl;
    std::string PatchBaseUrl;
    std::string InstallBaseUrl;
    std::string RepairBaseUrl;
    int16_t DownloadRetries = 3;
    int16_t SpareCount = 10;
    std::filesystem::path ExecutablePath;
    std::string EditionFolderName;
    std::string ShortcutName;
    bool InstallNextToLauncher = true;
    std::string ProgramFolderName;
    std::filesystem::path ProgramFilesFolder;
    std::filesystem::path SettingsFile;
    std::filesystem::path BackupFolder;
    std::filesystem::path EditionVersionFile;
    bool UseCredentials = false;
    std::string ServerUser;
    std::string ServerPassword;  // secret: never logged or shown
    bool SpareFlag1 = true;
    bool SpareFlag2 = true;
    bool SpareFlag3 = true;
    bool SpareFlag4 = false;
    bool SpareFlag5 = true;
    std::string SpareUrl1;
    std::string SpareUrl2;
    int32_t DownloadBufferSize = 8192;
    bool StripEditionPrefix = false;

private:
    // The paths that the constructor and RebuildPaths derive alike.
    void DeriveSharedPaths();
};

}  // namespace launchercore
