#pragma once
// Installs, verifies and repairs an edition from whole files on an installer server, apart from
// the patch engine. The server (the publisher's version store served as it is) holds:
//   VersionListName                          one version text per line
//   ManifestFolder<v>ManifestSuffix          "<path>" FieldSeparator "<SHA-1 text>" per file of v
//   <v>/<path>                               every file of v; paths begin with the edition folder
//   <v>/<edition folder>/<VersionFileName>   the encrypted installed-version file of v
// and, below RepairBaseUrl, one zip archive of the install folder's content.
//
// Every fetched file is checked against its manifest hash; manifest paths ('\' or '/' separated)
// must stay inside the target folder, and the whole manifest is checked before any file is
// touched. Manifests, files and the repair archive are fetched only over TLS (https, ftps)
// unless the deployment allows plain transport.
//
// Runs on the caller's thread, takes no lock and reports through Callbacks with fixed texts.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/foundation/VersionNumber.h"
#include "launchercore/installation/UpdateCallbacks.h"

namespace launchercore {

struct InstallConfig;
class ResumableDownloader;

enum class InstallResult : int32_t { Failed = 0, NothingToDo = 1, Done = 2 };

class InstallerEngine {
public:
    // Names of the installer server's layout.
    static constexpr std::string_view VersionListName = "versions.txt";
    static constexpr std::string_view ManifestFolder = "manifest_";
    static constexpr std::string_view ManifestSuffix = ".txt";
    static constexpr std::string_view RepairArchiveName = "repair.zip";
    static constexpr std::string_view ShortcutSuffix = ".desktop";

    // Fixed texts of the reports that callers and tests tell apart.
    static constexpr std::string_view NoInstallTitle = "Installation";
    static constexpr std::string_view ManifestInvalidText = "The version's file list is missing or empty";
    static constexpr std::string_view AllFailedTitle = "Installation failed";
    static constexpr std::string_view AllFailedText = "No version could be installed";
    static constexpr std::string_view VerifyFailedTitle = "Verification failed";
    static constexpr std::string_view VersionErrorTitle = "Installed version unreadable";
    static constexpr std::string_view FinishedTitle = "Version installed";
    static constexpr std::string_view StartText = "Installation started";
    static constexpr std::string_view FinishText = "Installation finished";

    // Keeps a reference to `config`, which must outlive the engine.
    explicit InstallerEngine(const InstallConfig& config);
    ~InstallerEngine();
    InstallerEngine(const InstallerEngine&) = delete;
    InstallerEngine& operator=(const InstallerEngine&) = delete;

    // True when the installed-version file of the install folder is absent.
    bool NeedsInstall() const;
    // Installs the newest usable version when needed. The operation-finished notice follows a
    // successful install only; a failed one ends with the error notice. A failure to fetch or
    // read the version list is reported and then thrown.
    InstallResult Install();
    // Installs the newest version whose files can all be fetched and verified into `folder`,
    // trying older versions in turn. The version list's failures are thrown.
    bool InstallFiles(const std::filesystem::path& folder);
    // Re-checks the installed version file by file, re-fetching what differs; optionally writes
    // the desktop link. Without an installed version it installs.
    void VerifyFiles(bool writeLink);
    // Fetches the repair archive and unpacks it over `folder`. The archive is unpacked beside
    // the folder's content first, so a refused entry leaves the folder untouched.
    InstallResult RepairFromArchive(const std::filesystem::path& folder);
    // Writes the desktop link to the program in `folder` named by ShortcutName, or by the file
    // name of ExecutablePath.
    InstallResult CreateShortcut(const std::filesystem::path& folder, bool useShortcutName);
    // Fetches `address` to `localPath` (named like the address's last segment). Failures throw.
    bool DownloadFile(const std::string& address, const std::filesystem::path& localPath);
    // The decrypted installed-version text, or none (reported) when it cannot be read.
    std::optional<std::string> ReadInstalledVersion();
    bool ParseVersionList(const std::optional<std::string>& text);
    std::optional<std::vector<std::string>> ParseManifest(const std::optional<std::string>& text);
    void InstallOrVerify();
    std::filesystem::path InstallDir() const;

    // Where an install into `folder` keeps its installed-version file: directly in the folder
    // when the edition-folder prefix is stripped, else in the edition folder inside it.
    std::filesystem::path VersionFileIn(const std::filesystem::path& folder) const;

    // Addresses of the server layout.
    std::string VersionListAddress() const;
    std::string ManifestAddress(const VersionNumber& version) const;
    // `serverPath` as the manifest has it; each segment is sent percent-encoded.
    std::string FileAddress(const VersionNumber& version, std::string_view serverPath) const;
    std::string RemoteVersionFileAddress(const VersionNumber& version) const;
    std::string RepairArchiveAddress() const;

    // Newest first, from the latest version list read.
    std::vector<VersionNumber> Versions;
    UpdateCallbacks Callbacks;

private:
    struct Entry {
        std::string ServerPath;            // '/' separated
        std::filesystem::path LocalPath;   // relative to the target folder
        std::string Hash;
        bool IsVersionFile = false;
    };

    std::vector<Entry> ReadEntries(const std::vector<std::string>& lines) const;
    void ApplyEntry(const Entry& entry, const VersionNumber& version, const std::filesystem::path& folder);
    // Fetches under a private name, checks the name the server gave and (when given) the hash,
    // and only then renames the file to `localPath`; a failure throws and leaves it as it was.
    void FetchChecked(const std::string& address, const std::filesystem::path& localPath,
                      const std::optional<std::string>& hash);
    void FetchVersionFile(const VersionNumber& version, const std::vector<Entry>& entries,
                          const std::filesystem::path& folder);
    std::string FetchText(const std::string& address) const;
    void WriteLink(const std::filesystem::path& folder, const std::filesystem::path& name);
    void RaiseError(std::string_view title, std::string_view text, const std::exception& error);
    void Log(std::string_view message) const;

    const InstallConfig& config_;
    std::unique_ptr<ResumableDownloader> downloader_;
    bool errorRaised_ = false;
};

}  // namespace launchercore
