// Applying one patch: download with retries, archive hash check, extraction, manifest.
#include <algorithm>
#include <system_error>

#include "launchercore/foundation/ArchiveTool.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InvariantFormat.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/foundation/TransferPolicy.h"
#include "launchercore/installation/MovedAsideList.h"
#include "launchercore/installation/PatchBackup.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "launchercore/installation/PatchFileOps.h"
#include "launchercore/installation/PatchRunLock.h"
#include "launchercore/installation/ResumableDownloader.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

constexpr const char* RetriesExhaustedMessage = "The patch could not be downloaded; no attempt is left";
constexpr const char* ArchiveHashMessage = "The patch archive does not match the hash of the patch list";
constexpr const char* InsecureAddressMessage = "The patch server address does not use TLS";
constexpr const char* DownloadFailedLogPrefix = "Patch download failed: ";
constexpr const char* RetryHashLogPrefix = "Patch archive hash mismatch on retry: ";
constexpr const char* RetryHashLogInfix = ", found ";
constexpr const char* FirstHashLogPrefix = "Patch archive hash mismatch: ";

}  // namespace

// ApplyPatch extracts into this folder and ApplyFiles computes it again, so both must get the same
// path for the same patch. It lies below the download folder, which TargetOf closes to patch
// files.
fs::path PatchEngine::ExtractionFolder(const PatchInfo& patch) const { return config_.DownloadFolder / patch.BaseName(); }

// One attempt at fetching the manifest and then the archive. An exception does not leave the
// method: it is logged, kept in downloadFailure_ and turned into false. True says only that both
// files arrived; the hash is checked by ApplyPatch.
bool PatchEngine::DownloadPatch(const PatchInfo& patch) {
    downloadFailure_ = nullptr;  // the reason of this attempt only, never of an earlier one
    ResumableDownloader downloader([this] {
        return DownloadSettings{config_.DownloadBufferSize, config_.UseCredentials, config_.ServerUser,
                                config_.ServerPassword};
    });
    downloader.AddProgressChanged([this](ResumableDownloader&, const DownloadProgressArgs& progress) {
        Callbacks.DownloadProgress(progress.ReceivedBytes, progress.TotalBytes, progress.Percent);
    });
    downloader.AddCompleted([this](ResumableDownloader&) { Callbacks.DownloadCompleted(); });

    Status(PatchTexts::PreparingTitle, Text(PatchTexts::PreparingText));
    try {
        fs::create_directories(config_.DownloadFolder);
        const std::string base = patch.BaseName();
        struct Item {
            std::string name;
            std::string_view downloading;
            std::string_view downloaded;
        };
        const Item items[] = {
            {patch.ManifestName(), PatchTexts::ManifestDownloadingFormat, PatchTexts::ManifestDownloadedFormat},
            {patch.ArchiveName(), PatchTexts::ArchiveDownloadingFormat, PatchTexts::ArchiveDownloadedFormat},
        };
        // A download never continues a stale file of an earlier attempt.
        for (const Item& item : items) FileSystemUtil::TryDeleteFile(config_.DownloadFolder / item.name);
        for (const Item& item : items) {
            Status(PatchTexts::DownloadingTitle, Format(item.downloading, base));
            // The scale starts again for each of the two items, so the progress runs from 0 to 100
            // twice in one attempt.
            Callbacks.StepRange(0, 100);
            downloader.Download(config_.PatchBaseUrl + item.name, config_.DownloadFolder.string());
            // A redirected address names the file after its final segment.
            fs::path expected = config_.DownloadFolder / item.name;
            // Later steps open the files by ManifestName and ArchiveName, so a file saved under
            // another name has to be moved to the expected one. Both sides are normalized so that
            // "dl/./a" and "dl/a" do not cause a move onto itself.
            if (downloader.LocalPath().lexically_normal() != expected.lexically_normal()) PatchFileOps::MoveReplacing(downloader.LocalPath(), expected);
            Status(PatchTexts::DownloadedTitle, Format(item.downloaded, base));
        }
        return true;
    } catch (const std::exception& e) {
        Log(std::string(DownloadFailedLogPrefix) + patch.BaseName() + ": " + e.what());
        // Keeps the exception with its real type, by which ReportDownloadFailure later chooses the
        // error to raise.
        downloadFailure_ = std::current_exception();
        return false;
    }
}

// Rethrows the stored exception only to sort it by type, then raises a new error of the same type
// with the "no attempt is left" message. A null pointer or another type falls through to the
// general error at the end.
void PatchEngine::ReportDownloadFailure() {
    // A transfer failure keeps its HTTP status or FTP reply, so that the cause can be told.
    const LocalizableText text = Text(PatchTexts::RetriesExhausted);
    try {
        if (downloadFailure_) std::rethrow_exception(downloadFailure_);
    } catch (const DownloadError& e) {
        ReportError(PatchTexts::FailureTitle, text, DownloadError(RetriesExhaustedMessage, e.CurlCode(), e.Status()));
        return;
    } catch (const PatchPackageError&) {
        ReportError(PatchTexts::FailureTitle, text, PatchPackageError(RetriesExhaustedMessage));
        return;
    } catch (const DiskFullError&) {
        // The disk filled while the patch was downloaded.
        ReportError(PatchTexts::FailureTitle, Text(PatchTexts::NoSpace), DiskFullError(RetriesExhaustedMessage));
        return;
    } catch (...) {
    }
    ReportError(PatchTexts::FailureTitle, text, Error(RetriesExhaustedMessage));
}

// The result is the Base64 text of a SHA-1 digest: 20 bytes give 28 characters, the last one "=".
// It is compared character by character with the hash of the patch list, so upper and lower case
// matter.
std::string PatchEngine::CheckArchiveHash(const PatchInfo& patch) {
    Status(PatchTexts::HashTitle, Text(PatchTexts::HashPrefix) + patch.ArchiveName());
    return HashUtil::Sha1FileBase64(config_.DownloadFolder / patch.ArchiveName());
}

// Takes one patch from download to finished clean-up. Nothing installed changes before ApplyFiles;
// the checks up to LoadManifest work on the download folder only. There are two ways to fail:
// false means the error has already been reported, while an unusable package after the hash check
// leaves as PatchPackageError, which the caller has to handle.
bool PatchEngine::ApplyPatch(const PatchInfo& patch) {
    // Checked before the first transfer, so neither a request nor the configured credentials go to
    // a refused address.
    if (!TransportAllowed(config_.PatchBaseUrl)) {
        ReportError(PatchTexts::FailureTitle, Text(PatchTexts::InsecureAddress), Error(InsecureAddressMessage));
        return false;
    }
    if (DownloadPatch(patch)) {
        if (CheckArchiveHash(patch) != patch.Hash) {
            // A wrong first archive is a wrong package, not a bad connection: no retry.
            Log(FirstHashLogPrefix + patch.ArchiveName());
            CleanupAfterFailure();
            ReportError(PatchTexts::FailureTitle, Text(PatchTexts::ArchiveHashWrong), PatchPackageError(ArchiveHashMessage));
            return false;
        }
    } else {
        // The retries come on top of the first attempt: with DownloadRetries at 3 there are up to
        // four downloads, and the loop gives up when attempt reaches 4. With 0 the first failure
        // is final.
        for (int attempt = 1;; ++attempt) {
            if (attempt > config_.DownloadRetries) {
                CleanupAfterFailure();
                ReportDownloadFailure();
                return false;
            }
            std::string_view textKey;
            if (DownloadPatch(patch)) {
                std::string found = CheckArchiveHash(patch);
                // Leaving the loop needs a complete download and a matching hash. Unlike on the
                // first attempt, a wrong hash here only uses up one retry.
                if (found == patch.Hash) break;
                // The download itself succeeded and left downloadFailure_ null, so the mismatch is
                // stored by hand; otherwise the final report would lose its cause.
                downloadFailure_ = std::make_exception_ptr(PatchPackageError(ArchiveHashMessage));
                Log(RetryHashLogPrefix + patch.ArchiveName() + RetryHashLogInfix + found);
                textKey = PatchTexts::RetryHashMismatch;
            } else {
                Log(DownloadFailedLogPrefix + patch.ArchiveName());
                textKey = PatchTexts::RetryDownloadFailed;
            }
            // The number shown is that of the retry that has just failed.
            Status(PatchTexts::RetryTitle, Text(textKey) + InvariantFormat::FormatInteger(attempt));
        }
    }

    // The three steps are the survey with its room check, the extraction, and the listing of the
    // extracted files.
    Callbacks.StepRange(0, 3);
    Status(PatchTexts::ExtractingTitle, Text(PatchTexts::ExtractingPrefix) + patch.ArchiveName());
    const fs::path archive = config_.DownloadFolder / patch.ArchiveName();
    // A scratch folder: what moves into the installation is flushed with the patch, the rest is
    // deleted with the folder.
    ArchiveTool::ExtractOptions scratch;
    scratch.FlushEachFile = false;
    ArchiveTool::Contents contents;
    try {
        contents = ArchiveTool::Survey(archive, patch.Kind, scratch);
    } catch (const std::exception& e) {
        // Whatever the archive reader throws becomes a package error that names the archive, here
        // and at the extraction below.
        throw PatchPackageError("Patch archive " + patch.ArchiveName() + " cannot be extracted: " + e.what());
    }
    // Nothing of the archive is written unless the disk has room for all it declares; it then
    // never writes more.
    try {
        ArchiveTool::RequireRoom(config_.DownloadFolder, contents);
    } catch (const DiskFullError& e) {
        Log(e.what());
        CleanupAfterFailure();
        ReportError(PatchTexts::FailureTitle, Text(PatchTexts::NoSpace), e);
        return false;
    }
    scratch.MaxBytes = contents.Bytes;
    const fs::path folder = ExtractionFolder(patch);
    fs::create_directories(folder);
    Callbacks.StepAdvance();
    try {
        ArchiveTool::Extract(folder, archive, patch.Kind, {}, scratch);
    } catch (const std::exception& e) {
        throw PatchPackageError("Patch archive " + patch.ArchiveName() + " cannot be extracted: " + e.what());
    }
    Callbacks.StepAdvance();
    // Listing checks every entry's path and type, so a bad entry stops the patch before the backup
    // is begun.
    std::vector<fs::path> files = ListExtracted(folder);
    Callbacks.StepAdvance();
    Status(PatchTexts::ApplyingTitle, Text(PatchTexts::ApplyingPrefix) + patch.ArchiveName());
    // Has to come before ApplyFiles, which looks up the expected hash of each patched file in
    // Manifest.
    LoadManifest(patch);

    // On false, here and on the next line, FailFile has already rolled back, cleaned up and
    // reported, so nothing more may be reported.
    if (!SaveOriginals(files, folder)) return false;
    if (!ApplyFiles(files, patch)) return false;
    // Every file is in place and the installed-version file written. Once the new files are on
    // disk the originals are no longer needed, and a crash must not bring them back. The clean-up
    // then hands the discarded originals and the package to the background deletion.
    std::vector<fs::path> written;
    // The list holds installed names without suffix and includes the files the patch deleted.
    for (const fs::path& file : files) written.push_back(InstalledOf(file, folder));
    PatchFileOps::SyncWritten(written, config_.RootFolder);
    Backup().Discard();
    // In the root-folder mode a restart is requested after every applied patch, even if no file
    // was in use.
    if (config_.StripEditionPrefix) RestartFlag = true;
    Cleanup();
    return true;
}

// Returns the files of the extracted patch in the order in which they must be applied. For a plain
// file a, the version file v and a marker for z the result is: marker z, a, v. Throws
// PatchPackageError at the first entry that is not acceptable.
std::vector<fs::path> PatchEngine::ListExtracted(const fs::path& folder) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_directory follows links, so a link to a folder would pass as a folder; the second
        // test sends it on to the refusal below.
        if (entry.is_directory() && !entry.is_symlink()) continue;
        if (!entry.is_regular_file() || entry.is_symlink()) {
            throw PatchPackageError("Patch entry " + entry.path().lexically_relative(folder).generic_string() +
                                    " is not a plain file");
        }
        fs::path installed = TargetOf(entry.path(), folder);  // refuses the whole patch before anything is touched
        // Cuts one suffix only. A name with the delete marker once becomes the plain installed
        // name and passes; with the marker twice it still ends in it and is refused below.
        if (installed.extension() == DeltaSuffix || installed.extension() == DeleteMarkerSuffix) installed.replace_extension();
        // The backup marks the files a patch adds with that suffix; an installed name ending in it is no release's.
        if (installed.extension() == DeleteMarkerSuffix) {
            throw PatchPackageError("Patch entry " + entry.path().lexically_relative(folder).generic_string() +
                                    " names a file ending in " + std::string(DeleteMarkerSuffix));
        }
        // Tested on the installed name, so a delta or marker cannot reach a reserved path by way
        // of its suffix.
        if (Backup().IsReserved(installed)) {
            throw PatchPackageError("Patch entry " + entry.path().lexically_relative(folder).generic_string() +
                                    " names a path the backup keeps for itself");
        }
        files.push_back(entry.path());
    }
    // A stable order, deletions first (a file may leave the place of a folder of the same name),
    // and the installed-version file last: until it is written the installation reads as the old
    // version.
    std::sort(files.begin(), files.end());
    std::stable_partition(files.begin(), files.end(),
                          [](const fs::path& file) { return file.extension() == DeleteMarkerSuffix; });
    const fs::path versionFile = config_.VersionFile.lexically_normal();
    // Runs after the deletions are moved to the front, so the version file ends up last even when
    // it comes as a delta or marker. If the patch does not contain it, the order stays as it was.
    std::stable_partition(files.begin(), files.end(), [&](const fs::path& file) {
        fs::path target = TargetOf(file, folder);
        for (std::string_view suffix : {DeltaSuffix, DeleteMarkerSuffix}) {
            if (target.extension() == suffix) target.replace_extension();
        }
        return target.lexically_normal() != versionFile;
    });
    return files;
}

// TargetOf keeps the delta or marker suffix; this gives the name under which the file stands in
// the installation.
fs::path PatchEngine::InstalledOf(const fs::path& extracted, const fs::path& folder) const {
    fs::path installed = TargetOf(extracted, folder);
    if (installed.extension() == DeltaSuffix || installed.extension() == DeleteMarkerSuffix) installed.replace_extension();
    return installed;
}

// Maps an extracted file to its place in the installation and is the gate each patch path passes.
// With the edition Live, "Live/bin/a.dll" becomes root/Live/bin/a.dll, or root/bin/a.dll when
// StripEditionPrefix is set. A path that starts with another folder, or that is only "Live",
// throws.
fs::path PatchEngine::TargetOf(const fs::path& extracted, const fs::path& folder) const {
    const std::string relative = extracted.lexically_relative(folder).generic_string();
    auto confined = PatchFileOps::ConfinedRelative(relative);
    auto first = confined ? confined->begin() : fs::path::iterator();
    // The order of the tests matters: first may be dereferenced only when confined holds a path.
    if (!confined || first->string() != config_.EditionFolderName || std::next(first) == confined->end()) {
        throw PatchPackageError("Patch entry " + relative + " lies outside the edition folder " + config_.EditionFolderName);
    }
    fs::path target = config_.RootFolder;
    // In the root-folder mode the patch's edition folder maps onto the root itself.
    for (auto it = config_.StripEditionPrefix ? std::next(first) : first; it != confined->end(); ++it) target /= *it;

    // Nothing of a patch may land in the engine's own working folders or on the run lock.
    const fs::path normal = target.lexically_normal();
    for (const fs::path& own : {config_.DownloadFolder, config_.BackupFolder, Backup().DiscardFolder()}) {
        const fs::path folder = WithoutTrailingSeparator(own.lexically_normal());
        fs::path inside = normal.lexically_relative(folder);
        // For the folder /app/dl, /app/dl/x gives "x" and the folder itself gives ".", and both
        // are refused; /app/bin/x gives "../bin/x" and passes. An empty result means the two paths
        // have no common base.
        if (!inside.empty() && *inside.begin() != "..") {
            throw PatchPackageError("Patch entry " + relative + " would write into " + folder.string());
        }
    }
    for (std::string_view own : {PatchRunLock::LockFileName, MovedAsideList::FileName}) {
        // The whole path is compared, so a file of the same name in a subfolder is still allowed.
        if (normal == (config_.RootFolder / own).lexically_normal())
            throw PatchPackageError("Patch entry " + relative + " would replace the engine's file " + std::string(own));
    }
    return target;
}

// Builds the key under which LoadManifest stored the file: relative, with forward slashes, without
// edition folder and delta suffix. "Live/bin/a.dll" plus the delta suffix gives "bin/a.dll". Valid
// only after ApplyFiles has set extractionFolder_.
std::string PatchEngine::ManifestKeyOf(const fs::path& extracted) const {
    std::string key = extracted.lexically_relative(extractionFolder_).generic_string();
    const std::string prefix = config_.EditionFolderName + "/";
    // rfind with position 0 tests only the start of the key, so an equally named folder further
    // down stays.
    if (key.rfind(prefix, 0) == 0) key.erase(0, prefix.size());
    if (key.size() > DeltaSuffix.size() && key.ends_with(DeltaSuffix)) key.resize(key.size() - DeltaSuffix.size());
    return key;
}

// Decrypts the manifest and fills Manifest with one path and hash per line. Any unusable line
// throws PatchPackageError with its number, and as SaveOriginals comes later, the installation is
// still untouched.
void PatchEngine::LoadManifest(const PatchInfo& patch) {
    Callbacks.StepRange(0, 1);
    // Entries of a patch applied earlier must not vouch for files of this one.
    Manifest.clear();
    const std::string name = patch.ManifestName();
    std::string plain;
    try {
        plain = StringCipher::Decrypt(FileSystemUtil::ReadAllText(config_.DownloadFolder / name), config_.PassPhrase);
    } catch (const std::exception& e) {
        throw PatchPackageError("Patch manifest " + name + " cannot be read: " + e.what());
    }
    size_t lineNumber = 0;
    for (size_t start = 0; start < plain.size();) {
        size_t end = plain.find('\n', start);
        // The last line may lack its newline. In "a;x\nb;y", 7 characters long, the second line
        // runs from 4 to 7; start then becomes 8 and the loop ends.
        if (end == std::string::npos) end = plain.size();
        std::string line = plain.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the number in an error matches the decrypted
        // text.
        ++lineNumber;
        // Lets a manifest with CRLF line ends read like one with LF.
        std::erase(line, '\r');
        if (line.empty()) continue;
        const std::string where = "Patch manifest " + name + ", line " + InvariantFormat::FormatInteger(lineNumber);
        size_t separator = line.find(config_.FieldSeparator);
        if (separator == std::string::npos) throw PatchPackageError(where + ": no hash field");
        std::string key = line.substr(0, separator);
        // Fields after the second are ignored: in "a;h;more" the separators stand at 1 and 3, so
        // the value has 3 - 1 - 1 = 1 character, "h". Without a second separator the value runs to
        // the end of the line.
        size_t valueEnd = line.find(config_.FieldSeparator, separator + 1);
        std::string value = line.substr(separator + 1, valueEnd == std::string::npos ? std::string::npos
                                                                                      : valueEnd - separator - 1);
        // The edition folder may be written with either slash; after one hit the loop stops, so a
        // single prefix is removed.
        for (char separatorChar : {'/', '\\'}) {
            std::string prefix = config_.EditionFolderName + separatorChar;
            if (key.rfind(prefix, 0) == 0) {
                key.erase(0, prefix.size());
                break;
            }
        }
        auto confined = PatchFileOps::ConfinedRelative(key);
        if (!confined) throw PatchPackageError(where + ": the path " + key + " lies outside the edition folder");
        // emplace does not overwrite, so a repeated path is an error instead of one hash silently
        // winning. "Live/a" and "a" are the same key here, because the prefix is already gone.
        if (!Manifest.emplace(confined->generic_string(), value).second) {
            throw PatchPackageError(where + ": the path " + key + " is listed twice");
        }
    }
    Callbacks.StepAdvance();
}

}  // namespace launchercore
