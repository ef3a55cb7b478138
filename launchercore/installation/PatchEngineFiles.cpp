// Applying the files of one patch, verifying patched files, backup and rollback.
#include <system_error>

#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/installation/MovedAsideList.h"
#include "launchercore/installation/PatchBackup.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "launchercore/installation/PatchFileOps.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

// The path stands between prefix and suffix, so a mismatch in bin/a.dll reads "The patched file
// /bin/a.dll does not match the patch manifest".
constexpr const char* VerificationPrefix = "The patched file ";
constexpr const char* VerificationSuffix = " does not match the patch manifest";
constexpr const char* FileFailureText = "A file of the patch could not be applied; the patch was rolled back";
constexpr const char* LockTestLogPrefix = "Cannot tell whether the file is in use: ";
constexpr const char* HashLogPrefix = "Patched file hash ";
constexpr const char* HashLogInfix = ", expected ";
constexpr const char* TraceMessage = "Trace: patch entry ";

// Cuts one extension only: "a.dll" followed by the delta suffix gives "a.dll", and its own ".dll"
// stays.
fs::path WithoutSuffix(const fs::path& path) {
    fs::path result = path;
    result.replace_extension();
    return result;
}

// Runs a notification without letting a failing handler stop a rollback.
template <typename Notify>
void Quietly(Notify&& notify) noexcept {
    // Rollback is noexcept, so an exception that escaped from a status or progress handler would
    // end the process with originals still waiting to be restored.
    try {
        notify();
    } catch (...) {
    }
}

}  // namespace

// Works on the path text alone and never touches the disk, so it also serves files that are
// already deleted. With the root /app, /app/bin/a.dll becomes "/bin/a.dll".
std::string PatchEngine::RelativeToRoot(const fs::path& path) const {
    return "/" + path.lexically_relative(config_.RootFolder).generic_string();
}

// Runs over the whole list before ApplyFiles changes the first file, so a rollback knows from the
// start what to put back and what the patch added. A failure here takes the same way out as one
// while applying: FailFile rolls back, reports and returns false.
bool PatchEngine::SaveOriginals(const std::vector<fs::path>& files, const fs::path& folder) {
    PatchBackup backup = Backup();
    try {
        for (const fs::path& extracted : files) {
            fs::path installed = TargetOf(extracted, folder);
            const bool wholeFile = installed.extension() != DeltaSuffix && installed.extension() != DeleteMarkerSuffix;
            // Deltas and delete markers carry the name of the installed file plus one suffix; the
            // backup must be made under the installed name.
            if (!wholeFile) installed = WithoutSuffix(installed);
            std::error_code error;
            if (fs::is_regular_file(installed, error)) {
                backup.SaveCopy(installed);
            } else if (wholeFile && !fs::exists(fs::symlink_status(installed, error))) {
                // Only a whole file can add something new, so a delta or marker without an
                // installed file leaves no record. symlink_status does not follow links, so a
                // dangling link counts as present and is not recorded as added.
                backup.RecordAdded(installed);
            }
        }
        return true;
    } catch (const std::exception& e) {
        return FailFile(e.what(), FileFailureText, e);
    }
}

// Takes the files in the order ListExtracted gave them and stops at the first failure. By then
// ApplyFile has already rolled back and reported, so the caller only has to return.
bool PatchEngine::ApplyFiles(const std::vector<fs::path>& files, const PatchInfo& patch) {
    // ManifestKeyOf reads this member, so it has to be set before the first ApplyFile.
    extractionFolder_ = ExtractionFolder(patch);
    Callbacks.StepRange(0, static_cast<int>(files.size()));
    for (const fs::path& extracted : files) {
        const std::string shown = "/" + extracted.lexically_relative(extractionFolder_).generic_string();
        if (shown.find(TraceMarker) != std::string::npos) Log(TraceMessage + shown);
        Callbacks.FileStarted(shown);
        if (!ApplyFile(TargetOf(extracted, extractionFolder_), extracted)) return false;
        Callbacks.StepAdvance();
        Callbacks.FileFinished(shown);
    }
    return true;
}

// The extension of the extracted file picks one of three ways: a marker deletes, a delta patches
// in place, anything else is moved in whole. The target still carries the marker or delta suffix
// on entry. Exceptions end in FailFile, so false means that the rollback has run.
bool PatchEngine::ApplyFile(const fs::path& target, const fs::path& extracted) {
    PatchBackup backup = Backup();
    try {
        const std::string extension = extracted.extension().string();
        if (extension == DeleteMarkerSuffix) {
            const fs::path installed = WithoutSuffix(target);
            Status(PatchTexts::DeletingTitle, Format(PatchTexts::DeletingFormat, RelativeToRoot(installed)));
            // The deletion is a move into the backup, which lets Rollback bring the file back.
            backup.MoveIn(installed);
            Status(PatchTexts::DeletedTitle, Format(PatchTexts::DeletedFormat, RelativeToRoot(installed)));
            return true;
        }
        if (extension == DeltaSuffix) {
            const fs::path installed = WithoutSuffix(target);
            const std::string relative = RelativeToRoot(installed);
            Status(PatchTexts::PatchingTitle, Format(PatchTexts::PatchingFormat, relative));
            // Starts as true so that a lock test that throws counts as "in use". Moving aside also
            // works for a free file; the price is a restart request.
            bool inUse = true;
            try {
                inUse = FileSystemUtil::IsFileLocked(installed);
            } catch (const std::exception&) {
                Log(LockTestLogPrefix + installed.string());
            }
            // Saved before anything moves, so an interruption at any later point can restore it.
            backup.SaveCopy(installed);
            if (inUse) {
                // The holder keeps the moved-aside file; a fresh copy takes the name and is patched.
                fs::path aside = installed;
                aside += LockedFileSuffix;
                // Recorded before the move: an interruption between the two leaves an entry
                // without a file, not a moved-aside file nobody knows of.
                MovedAsideList(config_.RootFolder).Record(aside);
                PatchFileOps::MoveReplacing(installed, aside);
                // The mode has to come from the moved-aside file, because nothing exists under the
                // installed name at this moment.
                PatchFileOps::ReplaceWithCopy(aside, installed, PatchFileOps::ReplacementMode(aside, aside));
                RestartFlag = true;
            }
            // Hashed while written: verification reads nothing back.
            const std::string found = ApplyDelta(installed, extracted);
            std::string key = ManifestKeyOf(extracted);
            auto expected = Manifest.find(key);
            if (expected == Manifest.end()) {
                std::string fallback = key;
                const std::string edition = config_.EditionFolderName + "/";
                // Second lookup with every "edition/" cut out, not just the leading one: with the
                // edition Live, "data/Live/a.bin" is also tried as "data/a.bin". Each pass
                // shortens the string, so the loop ends.
                for (auto at = fallback.find(edition); at != std::string::npos; at = fallback.find(edition)) {
                    fallback.erase(at, edition.size());
                }
                expected = Manifest.find(fallback);
            }
            // The file is already patched at this point; the throw reaches the handler below,
            // which rolls it back.
            if (expected == Manifest.end()) throw PatchPackageError("The patch manifest has no entry for " + relative);
            Log(HashLogPrefix + found + HashLogInfix + expected->second);
            if (found == expected->second) {
                Status(PatchTexts::VerifiedTitle, Format(PatchTexts::VerifiedFormat, relative));
                Status(PatchTexts::PatchedTitle, Format(PatchTexts::PatchedFormat, relative));
                return true;
            }
            const std::string text = VerificationPrefix + relative + VerificationSuffix;
            return FailFile(Format(PatchTexts::VerifyFailedFormat, relative), text, Error(text));
        }
        const std::string relative = RelativeToRoot(target);
        Status(PatchTexts::CopyingTitle, Format(PatchTexts::CopyingFormat, relative));
        if (target.string().find(TraceMarker) != std::string::npos) Log(TraceMessage + target.string());
        std::error_code error;
        if (fs::exists(target, error)) backup.SaveCopy(target);
        // An added file may belong to a folder the installation does not have yet; for an existing
        // folder this does nothing.
        fs::create_directories(target.parent_path());
        // A whole file carries the released version's mode in its archive entry (a delta carries
        // content only). The extracted file is the engine's own scratch copy: it moves into place,
        // and reaches the disk with the patch's one flush before the originals are discarded.
        PatchFileOps::MoveReplacing(extracted, target);
        Status(PatchTexts::CopiedTitle, Format(PatchTexts::CopiedFormat, relative));
        return true;
    } catch (const std::exception& e) {
        return FailFile(e.what(), FileFailureText, e);
    }
}

// The rollback needs the backup folder, so it comes before the clean-up, and the error is raised
// only after both. The constant false lets callers write "return FailFile(...)".
bool PatchEngine::FailFile(const LocalizableText& statusText, const LocalizableText& errorText, const std::exception& error) {
    Status(PatchTexts::FailureTitle, statusText);
    Rollback();
    // Keeps the backup folder when an original could not be put back.
    CleanupAfterFailure();
    ReportError(PatchTexts::FailureTitle, errorText, error);
    return false;
}

// The returned hash describes the patched content and is compared as text with the manifest value.
std::string PatchEngine::ApplyDelta(const fs::path& installed, const fs::path& deltaFile) {
    return PatchFileOps::ApplyDelta(installed, deltaFile);
}

// Returns true when all was restored or nothing had been saved, and false as soon as one file
// failed.
bool PatchEngine::Rollback() noexcept {
    Quietly([&] { Status(PatchTexts::RollbackTitle, Text(PatchTexts::RollbackText)); });
    bool restored = true;
    try {
        PatchBackup backup = Backup();
        std::error_code error;
        // Without a backup folder no original was saved, so there is nothing to undo.
        if (!fs::exists(backup.Folder(), error)) return true;
        const auto files = backup.SavedFiles();
        Quietly([&] { Callbacks.StepRange(0, static_cast<int>(files.size())); });
        for (const fs::path& file : files) {
            // Caught for each file, so that one that cannot be restored does not keep the
            // remaining ones from being put back.
            try {
                backup.Restore(file);
            } catch (const std::exception& e) {
                restored = false;
                std::string message = "Cannot restore " + backup.InstalledPathOf(file).string() + ": " + e.what();
                Log(message);
                Quietly([&] { Status(PatchTexts::FailureTitle, message); });
            }
            Quietly([&] { Callbacks.StepAdvance(); });
        }
    } catch (const std::exception& e) {
        // Reached when the backup itself fails, for example while its files are listed, and not
        // for a single file.
        restored = false;
        Log(std::string("Rollback failed: ") + e.what());
    }
    return restored;
}

}  // namespace launchercore
