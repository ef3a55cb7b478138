/*
 * Installs, verifies and repairs an edition's files from a server. The path runs from the version
 * list, sorted newest first, to a version's manifest, whose lines become checked entries;
 * ApplyEntry then brings the files to their listed hashes through FetchChecked. The
 * installed-version file is the commit mark: it goes last, and NeedsInstall looks for nothing
 * else. Progress and failures reach the caller through Callbacks, and errorRaised_ keeps Install
 * from reporting a failure twice. Repair takes another route: one archive is unpacked into a
 * staging folder and moved over the installation file by file.
 */
#include "launchercore/installation/InstallerEngine.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <typeinfo>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/WebRequest.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InstallLog.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/foundation/TransferPolicy.h"
#include "launchercore/foundation/TypeName.h"
#include "launchercore/foundation/Utf8.h"
#include "launchercore/foundation/ZipTool.h"
#include "launchercore/installation/ResumableDownloader.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

// Fixed texts of the reports (see the header for the ones callers tell apart).
const std::string BeginTitle = "Installer";
const std::string BeginText = "Checking the installation";
const std::string DownloadTitle = "Download";
const std::string ListText = "Fetching the list of versions";
const std::string VerifyListText = "Fetching the list of versions to verify against";
const std::string VersionsTitle = "Versions read";
const std::string VerifyVersionsTitle = "Versions read for verification";
const std::string DownloadPrefix = "Fetching ";
const std::string DownloadSuffix = "";
const std::string DownloadedTitle = "Downloaded";
const std::string DownloadedPrefix = "Fetched ";
const std::string CheckPrefix = "Checking ";
const std::string CheckSuffix = "";
const std::string VersionFileTitle = "Version file";
const std::string VersionFileText = "The installed-version file is fetched last";
const std::string FinishedText = "All files of the version are in place";
const std::string VersionPrefix = "Version ";
const std::string VersionSuffix = "";
const std::string TracePrefix = "Trace: ";
const std::string NoInstallText = "The edition is already installed";
const std::string VerifyTitle = "Verification";
const std::string NoVersionText = "No installed version was found; installing";
const std::string NotListedText = "The installed version is no longer offered by the server";
const std::string LinkTitle = "Desktop link";
const std::string LinkText = "The desktop link was written";
const std::string ListMissingTitle = "Version list missing";
const std::string ListMissingText = "The server sent no version list";
const std::string ListEmptyTitle = "Version list empty";
const std::string ListEmptyText = "The server's version list is empty";
const std::string ManifestMissingTitle = "File list missing";
const std::string ManifestMissingText = "The server sent no file list for the version";
const std::string ManifestEmptyTitle = "File list empty";
const std::string ManifestEmptyText = "The server's file list for the version is empty";
const std::string ListFailedTitle = "Version list unavailable";
const std::string VersionErrorText = "The installed-version file could not be read";
const std::string LinkPrefix = "Desktop link to ";
const std::string LinkInfix = " written at ";
const std::string RepairStagingName = ".repair-staging";

std::string S(std::string_view text) { return std::string(text); }

// Update content travels over TLS unless the deployment allows plain transport.
void RequireSecureTransport(const std::string& address) {
    if (!TransferPolicy::UpdateTransportAllowed(address))
        throw ArgumentError("Refusing to fetch " + TransferPolicy::Redact(address) + " without TLS (https or ftps)");
}

// Non-empty lines; carriage returns removed.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Done before the emptiness test, so a blank line with a Windows line end is dropped too:
        // "a\r\n\r\nb" gives "a" and "b".
        std::erase(line, '\r');
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The platform has no stack trace of a caught exception: the failure's kind and its chain.
std::string TraceOf(const std::exception& error) {
    // typeid on the reference gives the thrown type rather than std::exception.
    std::string trace = DemangledName(typeid(error)) + ": " + error.what();
    try {
        // Throws the nested exception if there is one, and the recursion appends it, as in "Outer:
        // x <- Inner: y". Without one it does nothing and the trace ends.
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        trace += " <- " + TraceOf(inner);
    } catch (...) {
    }
    return trace;
}

// Whether `path` (after following the links that exist) is `folder` or lies below it.
bool IsInside(const fs::path& folder, const fs::path& path) {
    // Both sides are resolved, because a link within the install path itself would otherwise make
    // its own contents look foreign.
    const fs::path base = WithoutTrailingSeparator(fs::weakly_canonical(folder));
    const fs::path rel = WithoutTrailingSeparator(fs::weakly_canonical(path)).lexically_relative(base);
    // For a base of /opt/app, /opt/app/data gives "data" and passes, the base itself gives "." and
    // passes, and /opt/other gives "../other" and fails. Whole path parts are compared, so a
    // folder named "..x" is not mistaken for a climb.
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

InstallerEngine::InstallerEngine(const InstallConfig& config) : config_(config) {}

InstallerEngine::~InstallerEngine() = default;

fs::path InstallerEngine::InstallDir() const {
    return config_.InstallNextToLauncher ? config_.RootFolder : config_.ProgramFilesFolder;
}

fs::path InstallerEngine::VersionFileIn(const fs::path& folder) const {
    // Must agree with the prefix handling in ReadEntries: when the edition folder is stripped from
    // local paths, the version file lies directly in the install folder.
    if (config_.StripEditionPrefix) return folder / VersionFileName;
    return folder / config_.EditionFolderName / VersionFileName;
}

// Looks only at whether the file exists, not at what it holds. This is why FetchVersionFile has to
// run after the other files are in place.
bool InstallerEngine::NeedsInstall() const { return !FileSystemUtil::FileExists(VersionFileIn(InstallDir())); }

// Nothing is inserted after InstallBaseUrl, here or in the other addresses built on it, so the
// configured value must already end in the separator the address needs.
std::string InstallerEngine::VersionListAddress() const { return config_.InstallBaseUrl + S(VersionListName); }

std::string InstallerEngine::ManifestAddress(const VersionNumber& version) const {
    return config_.InstallBaseUrl + S(ManifestFolder) + version.ToString() + S(ManifestSuffix);
}

std::string InstallerEngine::FileAddress(const VersionNumber& version, std::string_view serverPath) const {
    std::string address = config_.InstallBaseUrl + version.ToString();
    std::size_t start = 0;
    while (start <= serverPath.size()) {
        std::size_t end = serverPath.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = serverPath.size();
        // Segments are escaped one by one, so the slashes between them stay plain. For version 1.2
        // the path "data\a.bin" becomes the base address followed by "1.2/data/a.bin".
        address += '/' + engine::WebRequest::EscapeURL(std::string(serverPath.substr(start, end - start)));
        start = end + 1;
    }
    return address;
}

std::string InstallerEngine::RemoteVersionFileAddress(const VersionNumber& version) const {
    // The server path keeps the edition folder even when StripEditionPrefix removes it locally.
    return FileAddress(version, config_.EditionFolderName + '/' + S(VersionFileName));
}

std::string InstallerEngine::RepairArchiveAddress() const {
    std::string base = config_.RepairBaseUrl;
    // Adds the slash only to a base that has text and lacks one; an empty base gives the bare
    // archive name.
    if (!base.empty() && base.back() != '/') base += '/';
    return base + S(RepairArchiveName);
}

void InstallerEngine::Log(std::string_view message) const {
    // A log that cannot be written must not stop an installation, so the failure goes to the
    // engine's debug log instead.
    try {
        InstallLog::Log(message, config_);
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("Install log not written: ") + e.what());
    }
}

void InstallerEngine::RaiseError(std::string_view title, std::string_view text, const std::exception& error) {
    // Install reads this flag afterwards to decide whether a failure still has to be reported.
    errorRaised_ = true;
    Callbacks.Error(S(title), S(text), error);
}

std::string InstallerEngine::FetchText(const std::string& address) const {
    RequireSecureTransport(address);
    return FileSystemUtil::DownloadString(address, config_.UseCredentials, config_.ServerUser, config_.ServerPassword);
}

bool InstallerEngine::ParseVersionList(const std::optional<std::string>& text) {
    if (!text) {
        Callbacks.Status(ListMissingTitle, ListMissingText);
        return false;
    }
    if (text->empty()) {
        Callbacks.Status(ListEmptyTitle, ListEmptyText);
        return false;
    }
    std::vector<VersionNumber> versions;
    // One malformed line throws and rejects the whole list. Versions keeps its former content
    // then, because the new list is built aside and moved in at the end.
    for (const std::string& line : SplitLines(*text)) versions.push_back(VersionNumber::Parse(line));
    // Newest first, by number rather than by text: 1.10 comes before 1.9. InstallFiles relies on
    // this order to try the newest version first.
    std::sort(versions.begin(), versions.end(), std::greater<>());
    Versions = std::move(versions);
    return true;
}

std::optional<std::vector<std::string>> InstallerEngine::ParseManifest(const std::optional<std::string>& text) {
    if (!text) {
        Callbacks.Status(ManifestMissingTitle, ManifestMissingText);
        return std::nullopt;
    }
    if (text->empty()) {
        Callbacks.Status(ManifestEmptyTitle, ManifestEmptyText);
        return std::nullopt;
    }
    return SplitLines(*text);
}

// Checks every line before anything is touched: a line without a hash, an absolute path or one
// that climbs out of the folder refuses the whole manifest.
std::vector<InstallerEngine::Entry> InstallerEngine::ReadEntries(const std::vector<std::string>& lines) const {
    // The version file's place relative to the install folder: its bare name, or below the edition
    // folder.
    const fs::path ownVersionFile = VersionFileIn("").relative_path();
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        const std::size_t separator = line.find(config_.FieldSeparator);
        if (separator == std::string::npos) throw FormatError("File list line without a hash: " + line);
        Entry entry;
        entry.ServerPath = line.substr(0, separator);
        // On this platform a backslash is an ordinary character in a file name, so without the
        // change "..\x" would pass the checks below as a single harmless-looking part.
        std::replace(entry.ServerPath.begin(), entry.ServerPath.end(), '\\', '/');
        // Anything after a second separator is ignored: with ';' as the separator,
        // "data/a.bin;HASH;12" gives the path "data/a.bin" and the hash "HASH".
        const std::size_t hashEnd = line.find(config_.FieldSeparator, separator + 1);
        entry.Hash = line.substr(separator + 1, hashEnd == std::string::npos ? std::string::npos : hashEnd - separator - 1);

        std::string local = entry.ServerPath;
        const std::string prefix = config_.EditionFolderName + '/';
        // For an edition folder "Ed", "Ed/data/a.bin" becomes "data/a.bin" locally. ServerPath
        // keeps the prefix, since the download address needs it.
        if (config_.StripEditionPrefix && local.rfind(prefix, 0) == 0) local.erase(0, prefix.size());
        const fs::path path(local);
        // Tested before lexically_normal folds such parts away, so "a/../b" is refused although it
        // would end up inside the folder, while a name like "a..b" is allowed.
        const bool climbs = std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
        if (local.empty() || path.has_root_path() || climbs || !path.has_filename())
            throw FormatError("File list path outside the install folder: " + line.substr(0, separator));
        entry.LocalPath = path.lexically_normal();
        // Recognised both at the top level and in its configured place, so that ApplyEntry holds
        // it back in either form.
        entry.IsVersionFile = entry.LocalPath == fs::path(VersionFileName) || entry.LocalPath == ownVersionFile;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void InstallerEngine::ApplyEntry(const Entry& entry, const VersionNumber& version, const fs::path& folder) {
    // Only announced here. Fetching it now would mark the version as installed while later files
    // are still missing.
    if (entry.IsVersionFile) {
        Callbacks.Status(VersionFileTitle, VersionFileText);
        return;
    }
    const fs::path target = folder / entry.LocalPath;
    // The manifest path was checked as text, but a folder already on disk may be a link that leads
    // elsewhere. This has to come before a folder is created or a file fetched.
    if (!IsInside(folder, target.parent_path()))
        throw IoError("Folder of " + entry.LocalPath.string() + " leads outside the install folder");
    const std::string shown = entry.LocalPath.string();
    // A missing file is fetched; an existing one only when its hash differs from the listed one. A
    // repeated install therefore keeps the files an earlier attempt completed.
    bool fetch = true;
    if (FileSystemUtil::FileExists(target)) {
        Callbacks.Status(BeginTitle, CheckPrefix + shown + CheckSuffix);
        // A differing file stays until its checked replacement is renamed over it.
        fetch = HashUtil::Sha1FileBase64(target) != entry.Hash;
    } else if (!FileSystemUtil::EnsureDirectory(target.parent_path(), config_)) {
        throw IoError("Cannot create the folder of " + target.string());
    }
    if (fetch) FetchChecked(FileAddress(version, entry.ServerPath), target, entry.Hash);
    // Reported for files that were already right as well, so the step count does not depend on how
    // much was transferred.
    Callbacks.FileFinished(shown);
    Callbacks.StepAdvance();
}


// The installed-version file comes last, so an interrupted install still reads as not
// installed; the local one is removed first, so no stale bytes are kept or continued.
void InstallerEngine::FetchVersionFile(const VersionNumber& version, const std::vector<Entry>& entries,
                                       const fs::path& folder) {
    const fs::path target = VersionFileIn(folder);
    // From here until the new file is in place, NeedsInstall answers true, so a failure in between
    // leads to a new install.
    if (FileSystemUtil::FileExists(target) && !FileSystemUtil::TryDeleteFile(target))
        throw IoError("Cannot replace " + target.string());
    if (!FileSystemUtil::EnsureDirectory(target.parent_path(), config_))
        throw IoError("Cannot create the folder of " + target.string());
    // The manifest need not list the version file. If it does, its hash is enforced; if not,
    // DownloadFile fetches it with no hash to compare.
    auto listed = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.IsVersionFile; });
    if (listed != entries.end()) {
        FetchChecked(RemoteVersionFileAddress(version), target, listed->Hash);
    } else {
        DownloadFile(RemoteVersionFileAddress(version), target);
    }
}

bool InstallerEngine::DownloadFile(const std::string& address, const fs::path& localPath) {
    // Failure is an exception; the result is true whenever the call returns.
    FetchChecked(address, localPath, std::nullopt);
    return true;
}

void InstallerEngine::FetchChecked(const std::string& address, const fs::path& localPath,
                                   const std::optional<std::string>& hash) {
    RequireSecureTransport(address);
    // Created on first use and kept for later files, so the handlers are attached once. They
    // capture this, which ties the downloader to the engine that owns it.
    if (!downloader_) {
        downloader_ = std::make_unique<ResumableDownloader>([this] {
            return DownloadSettings{config_.DownloadBufferSize, config_.UseCredentials, config_.ServerUser,
                                    config_.ServerPassword};
        });
        downloader_->AddProgressChanged([this](ResumableDownloader&, const DownloadProgressArgs& args) {
            Callbacks.DownloadProgress(args.ReceivedBytes, args.TotalBytes, args.Percent);
        });
        downloader_->AddCompleted([this](ResumableDownloader&) { Callbacks.DownloadCompleted(); });
    }
    const std::string name = localPath.filename().string();
    Callbacks.Status(DownloadTitle, DownloadPrefix + name + DownloadSuffix);
    Callbacks.StepRange(0, 100);
    // Fetched into a private folder beside the file and moved into place only once its name and
    // content are checked: a failure leaves the installation as it was.
    std::string privateFolder = (localPath.parent_path() / ".fetch-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so privateFolder holds the real name
    // only after this call. The parent folder must exist already, which the callers see to.
    if (!::mkdtemp(privateFolder.data())) ThrowIoError("Cannot create a folder beside", localPath.string(), errno);
    // Removes the private folder on success and on each throw below, with whatever was partly
    // fetched. The error_code overload keeps a failed removal from throwing while another
    // exception unwinds.
    struct Remover {
        fs::path folder;
        ~Remover() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remover{privateFolder};
    downloader_->Download(address, privateFolder);
    const fs::path fetched = downloader_->LocalPath();
    // The downloader determines the name of the fetched file, so it is compared with the expected
    // one before the file is accepted.
    if (fetched.filename() != localPath.filename())
        throw IoError("The server sent " + name + " under another name: " + Utf8::Sanitize(fetched.filename().string()));
    if (hash && HashUtil::Sha1FileBase64(fetched) != *hash)
        throw FormatError("The fetched file " + name + " does not match its hash");
    // The private folder sits beside the target, normally on the same file system, so the rename
    // replaces an existing file in one step and no reader sees half of it.
    if (::rename(fetched.c_str(), localPath.c_str()) != 0) ThrowIoError("Cannot move the fetched file to", localPath.string(), errno);
    Callbacks.Status(DownloadedTitle, DownloadedPrefix + name + DownloadSuffix);
}

bool InstallerEngine::InstallFiles(const fs::path& folder) {
    Callbacks.Status(BeginTitle, BeginText);
    Callbacks.Status(DownloadTitle, ListText);
    // Outside the loop's try: without a list no version can be attempted, so a failure here goes
    // up to Install.
    std::string list = FetchText(VersionListAddress());
    Callbacks.OverallAdvance();
    if (!ParseVersionList(list)) return false;
    Callbacks.Status(VersionsTitle, "");

    // Stops at the first version that installs completely. With 1.3 and 1.2 on offer, a missing
    // manifest or a failed file for 1.3 leads to an attempt with 1.2, which refetches what differs
    // from its own list.
    for (const VersionNumber& version : Versions) {
        const std::string title = VersionPrefix + version.ToString() + VersionSuffix;
        try {
            auto lines = ParseManifest(FetchText(ManifestAddress(version)));
            if (!lines) {
                Callbacks.Status(title, S(ManifestInvalidText));
                continue;
            }
            // Validates the whole manifest before the first file is applied, so a bad last line
            // does not leave a half-changed folder.
            const std::vector<Entry> entries = ReadEntries(*lines);
            Callbacks.StepRange(0, static_cast<int32_t>(lines->size() + 1));
            for (const Entry& entry : entries) ApplyEntry(entry, version, folder);
            FetchVersionFile(version, entries, folder);
            Callbacks.Status(S(FinishedTitle), FinishedText);
            Callbacks.OverallAdvance();
            return true;
        } catch (const std::exception& e) {
            // Abandons this version only; files already fetched for it stay.
            Callbacks.Status(title, e.what());
            Callbacks.Status(title, TracePrefix + TraceOf(e));
        }
    }
    // Reached when no version could be installed. The notice is raised only while no version file
    // is in place, and it sets errorRaised_, so Install does not repeat it.
    if (NeedsInstall()) RaiseError(AllFailedTitle, AllFailedText, InvalidOperationError(S(AllFailedText)));
    return false;
}

InstallResult InstallerEngine::Install() {
    if (!NeedsInstall()) {
        Callbacks.Status(S(NoInstallTitle), NoInstallText);
        return InstallResult::NothingToDo;
    }
    Callbacks.OperationStarted(S(StartText));
    Callbacks.OverallRange(0, 2);
    FileSystemUtil::EnsureDirectory(InstallDir(), config_);
    // May still be set from an earlier step, such as ReadInstalledVersion when VerifyFiles falls
    // back to this method; left set, it would suppress the notice below.
    errorRaised_ = false;
    bool installed = false;
    try {
        installed = InstallFiles(InstallDir());
    } catch (const std::exception& e) {
        // The failure is both reported and rethrown, so a caller that listens to Callbacks.Error
        // sees it twice, once in each form.
        RaiseError(ListFailedTitle, e.what(), e);
        throw;
    }
    Callbacks.OverallAdvance();
    if (!installed) {
        // Covers the ways InstallFiles fails without a notice of its own, such as an empty version
        // list.
        if (!errorRaised_) RaiseError(AllFailedTitle, AllFailedText, InvalidOperationError(S(AllFailedText)));
        return InstallResult::Failed;
    }
    Callbacks.OperationFinished(S(FinishText));
    return InstallResult::Done;
}

void InstallerEngine::VerifyFiles(bool writeLink) {
    Callbacks.Status(BeginTitle, BeginText);
    Callbacks.OverallRange(0, 5);
    Callbacks.Status(DownloadTitle, VerifyListText);
    // Not inside the try below, so a failed fetch of the list reaches the caller as an exception
    // and raises no notice here.
    std::string list = FetchText(VersionListAddress());
    Callbacks.OverallAdvance();
    if (!ParseVersionList(list)) return;
    Callbacks.Status(VerifyVersionsTitle, "");

    std::optional<VersionNumber> installed;
    // An unreadable file and text that is not a version both leave installed empty, so they share
    // the branch below.
    if (auto text = ReadInstalledVersion()) VersionNumber::TryParse(*text, installed);
    Callbacks.OverallAdvance();
    if (!installed) {
        Callbacks.Status(VerifyTitle, NoVersionText);
        Install();
        return;
    }
    // Equality covers all four parts: an installed 1.2 does not match a listed 1.2.0, whose build
    // is 0 rather than -1.
    auto listed = std::find(Versions.begin(), Versions.end(), *installed);
    Callbacks.OverallAdvance();
    // Without a listing there is no manifest to compare with, so the files stay as they are.
    if (listed == Versions.end()) {
        Callbacks.Status(VerifyTitle, NotListedText);
        return;
    }
    const VersionNumber version = *listed;
    const std::string title = VersionPrefix + version.ToString() + VersionSuffix;
    const fs::path folder = InstallDir();
    try {
        auto lines = ParseManifest(FetchText(ManifestAddress(version)));
        Callbacks.OverallAdvance();
        if (!lines) {
            Callbacks.Status(title, S(ManifestInvalidText));
            Callbacks.OverallAdvance();
            return;
        }
        const std::vector<Entry> entries = ReadEntries(*lines);
        Callbacks.StepRange(0, static_cast<int32_t>((writeLink ? 1 : 0) + lines->size() + 1));
        // The check also repairs: ApplyEntry fetches what is missing or differs from the manifest.
        for (const Entry& entry : entries) ApplyEntry(entry, version, folder);
        if (writeLink) {
            // Comes before the version file, so a link that cannot be written ends the
            // verification with the installed-version file still untouched.
            WriteLink(folder, config_.ShortcutName);
            Callbacks.Status(LinkTitle, LinkText);
            Callbacks.StepAdvance();
        }
        // Replaces the local version file even when the other files matched. An earlier failure
        // leaves the old one and the edition still reads as installed; a failure inside this call
        // can leave none.
        FetchVersionFile(version, entries, folder);
        Callbacks.Status(S(FinishedTitle), FinishedText);
        Callbacks.StepAdvance();
        Callbacks.OverallAdvance();
    } catch (const std::exception& e) {
        // Nothing is rolled back; the error notice tells listeners the check did not finish.
        Callbacks.Status(title, e.what());
        RaiseError(VerifyFailedTitle, e.what(), e);
    }
}

std::optional<std::string> InstallerEngine::ReadInstalledVersion() {
    try {
        const fs::path file = VersionFileIn(InstallDir());
        // Thrown to the handler below, so a missing file is logged and reported in the same way as
        // one that cannot be read or decrypted.
        if (!FileSystemUtil::FileExists(file)) throw FileNotFoundError("No installed-version file at " + file.string());
        std::string text = FileSystemUtil::ReadAllText(file);
        // Line ends are removed before decryption, so that one added at the end of the file does
        // not become part of the encrypted text.
        std::erase(text, '\n');
        std::erase(text, '\r');
        return StringCipher::Decrypt(text, config_.PassPhrase);
    } catch (const std::exception& e) {
        Log(e.what());
        RaiseError(VersionErrorTitle, VersionErrorText, e);
        return std::nullopt;
    }
}

InstallResult InstallerEngine::RepairFromArchive(const fs::path& folder) {
    Callbacks.Status(BeginTitle, BeginText);
    const fs::path archive = folder / RepairArchiveName;
    // Inside the folder under repair, so that moving an unpacked file into place is a rename and
    // not a copy between file systems.
    const fs::path staging = folder / RepairStagingName;
    try {
        if (FileSystemUtil::FileExists(archive) && !FileSystemUtil::TryDeleteFile(archive))
            throw IoError("Cannot replace " + archive.string());
        // FetchChecked creates its private folder beside the archive, so this folder has to exist
        // first.
        FileSystemUtil::EnsureDirectory(folder, config_);
        DownloadFile(RepairArchiveAddress(), archive);
        // Unpacked aside first: a refused entry stops the repair before the folder is touched.
        if (FileSystemUtil::DirectoryExists(staging)) FileSystemUtil::DeleteTree(staging);
        ZipTool::ExtractZip(archive, "", staging);
        // The paths are collected before the first move, because renaming files out of a tree
        // while an iterator walks it can skip or repeat entries. Folders are not listed, so an
        // empty one in the archive is not carried over.
        std::vector<fs::path> unpacked;
        for (const auto& item : fs::recursive_directory_iterator(staging)) {
            if (item.is_regular_file()) unpacked.push_back(item.path().lexically_relative(staging));
        }
        for (const fs::path& rel : unpacked) {
            const fs::path target = folder / rel;
            // Checks the folder as it is on disk, where an existing link could lead elsewhere. A
            // refusal here stops the repair, but files moved before it stay moved.
            if (!IsInside(folder, target.parent_path()))
                throw IoError("Folder of " + rel.string() + " leads outside the install folder");
            fs::create_directories(target.parent_path());
            fs::rename(staging / rel, target);  // replaces a file (or link) at the target, never follows it
        }
        FileSystemUtil::DeleteTree(staging);
        FileSystemUtil::TryDeleteFile(archive);
        return InstallResult::Done;
    } catch (const std::exception& e) {
        Log(e.what());
        try {
            // Has its own handler, so a failed clean-up is logged and the caller still gets Failed
            // instead of an exception.
            if (FileSystemUtil::DirectoryExists(staging)) FileSystemUtil::DeleteTree(staging);
        } catch (const std::exception& cleanup) {
            Log(cleanup.what());
        }
        FileSystemUtil::TryDeleteFile(archive);
        return InstallResult::Failed;
    }
}

void InstallerEngine::WriteLink(const fs::path& folder, const fs::path& name) {
    const fs::path desktop = engine::Application::DesktopFolder();
    // Removes the link named after ShortcutName even when the new one is named after another
    // program, so the old link does not stay beside the new one.
    FileSystemUtil::DeleteFile(desktop / (config_.ShortcutName + S(ShortcutSuffix)));
    // Joining with an absolute name yields that name alone: "/opt/app" and "/usr/bin/game" give
    // "/usr/bin/game", and the link is then called "game" plus the suffix.
    const fs::path target = folder / name;
    // The link is named after the program, always on the desktop, also for a full path.
    const fs::path link = desktop / (name.filename().string() + S(ShortcutSuffix));
    Log(LinkPrefix + target.string() + LinkInfix + link.string());
    FileSystemUtil::CreateShortcut(target, link, true);
}

InstallResult InstallerEngine::CreateShortcut(const fs::path& folder, bool useShortcutName) {
    try {
        // WriteLink throws on failure; here that becomes a logged Failed, while VerifyFiles calls
        // it directly and reports the exception itself.
        WriteLink(folder, useShortcutName ? fs::path(config_.ShortcutName) : config_.ExecutablePath);
        return InstallResult::Done;
    } catch (const std::exception& e) {
        Log(e.what());
        return InstallResult::Failed;
    }
}

void InstallerEngine::InstallOrVerify() {
    if (NeedsInstall()) {
        // The result is dropped, so callers learn the outcome from Callbacks or from the exception
        // Install rethrows.
        Install();
    } else {
        // With false, verification leaves the desktop link alone.
        VerifyFiles(false);
    }
}

}  // namespace launchercore
