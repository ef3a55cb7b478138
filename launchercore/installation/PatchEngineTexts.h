/*
 * Keeps the wording of the patch engine's messages out of its code: each constant is only a dotted
 * key, and the words shown for it are looked up by that string. A Title key heads a status or an
 * error, and the other keys supply the text beneath it. The constants are inline constexpr, so all
 * source files share one definition and nothing depends on initialization order. Renaming a
 * constant concerns the C++ code alone, but changing its string needs the same change in the
 * localized texts.
 */
#pragma once
// Localization keys of the patch engine's status and error texts; resolved each time they are
// raised. Keys ending in "Format" hold one placeholder, {0}; "Prefix" keys are followed directly
// by a name.
#include <string_view>

namespace launchercore::PatchTexts {

// The run, the installed version, the patch list and the clean-up.
inline constexpr std::string_view RunStarted = "patch.run.started";
inline constexpr std::string_view RunFinished = "patch.run.finished";
inline constexpr std::string_view FinishedWithoutList = "patch.run.finishedWithoutList";
inline constexpr std::string_view VersionTitle = "patch.version.title";
// The text needs its own trailing space or colon, since nothing is inserted between a prefix and
// the name after it.
inline constexpr std::string_view VersionPrefix = "patch.version.prefix";
inline constexpr std::string_view VersionErrorTitle = "patch.version.errorTitle";
inline constexpr std::string_view VersionUnreadable = "patch.version.unreadable";
inline constexpr std::string_view ListTitle = "patch.list.title";
inline constexpr std::string_view ListText = "patch.list.text";
inline constexpr std::string_view ListErrorTitle = "patch.list.errorTitle";
inline constexpr std::string_view ListDownloadFailed = "patch.list.downloadFailed";
inline constexpr std::string_view ListCycle = "patch.list.cycle";
inline constexpr std::string_view CleanupTitle = "patch.cleanup.title";
inline constexpr std::string_view CleanupText = "patch.cleanup.text";

// The package: download, retries, hash check, extraction.
inline constexpr std::string_view PreparingTitle = "patch.download.preparingTitle";
inline constexpr std::string_view PreparingText = "patch.download.preparing";
inline constexpr std::string_view DownloadingTitle = "patch.download.title";
// Manifest and archive have separate formats, here and for the finished download, because one
// attempt fetches both in turn; the placeholder takes the patch's base name, not the file name.
inline constexpr std::string_view ManifestDownloadingFormat = "patch.download.manifestFormat";
inline constexpr std::string_view ArchiveDownloadingFormat = "patch.download.archiveFormat";
inline constexpr std::string_view DownloadedTitle = "patch.downloaded.title";
inline constexpr std::string_view ManifestDownloadedFormat = "patch.downloaded.manifestFormat";
inline constexpr std::string_view ArchiveDownloadedFormat = "patch.downloaded.archiveFormat";
inline constexpr std::string_view HashTitle = "patch.hash.title";
// Followed by the archive name, file extension included.
inline constexpr std::string_view HashPrefix = "patch.hash.prefix";
inline constexpr std::string_view RetryTitle = "patch.retry.title";
// Used like a prefix although its name does not say so: the number of the failed retry is appended
// directly, for this key and for the next one.
inline constexpr std::string_view RetryDownloadFailed = "patch.retry.downloadFailed";
inline constexpr std::string_view RetryHashMismatch = "patch.retry.hashMismatch";
inline constexpr std::string_view FailureTitle = "patch.failure.title";
// Raised once the retries are used up, whatever the last cause was, except for a full disk, which
// has its own text.
inline constexpr std::string_view RetriesExhausted = "patch.failure.retriesExhausted";
// Raised only when the first downloaded archive has the wrong hash; a mismatch during a retry
// shows the retry text instead.
inline constexpr std::string_view ArchiveHashWrong = "patch.failure.archiveHash";
inline constexpr std::string_view InsecureAddress = "patch.failure.insecureAddress";
// Kept with the edition's texts (edition.json).
inline constexpr std::string_view NoSpace = "patch.failure.noSpace";
inline constexpr std::string_view ExtractingTitle = "patch.extract.title";
inline constexpr std::string_view ExtractingPrefix = "patch.extract.prefix";
inline constexpr std::string_view ApplyingTitle = "patch.apply.title";
inline constexpr std::string_view ApplyingPrefix = "patch.apply.prefix";

// The files of a patch.
inline constexpr std::string_view PatchingTitle = "patch.file.patchingTitle";
inline constexpr std::string_view PatchingFormat = "patch.file.patchingFormat";
// Verified and patched are raised one after the other for the same delta, once its hash matches
// the manifest.
inline constexpr std::string_view VerifiedTitle = "patch.file.verifiedTitle";
inline constexpr std::string_view VerifiedFormat = "patch.file.verifiedFormat";
inline constexpr std::string_view PatchedTitle = "patch.file.patchedTitle";
inline constexpr std::string_view PatchedFormat = "patch.file.patchedFormat";
// Shown as the status text before the rollback starts; the error raised after it carries a
// separate, fixed message.
inline constexpr std::string_view VerifyFailedFormat = "patch.file.verifyFailedFormat";
inline constexpr std::string_view DeletingTitle = "patch.file.deletingTitle";
inline constexpr std::string_view DeletingFormat = "patch.file.deletingFormat";
inline constexpr std::string_view DeletedTitle = "patch.file.deletedTitle";
inline constexpr std::string_view DeletedFormat = "patch.file.deletedFormat";
// Copying covers whole files, both replaced and newly added ones; deltas use the patching keys
// above.
inline constexpr std::string_view CopyingTitle = "patch.file.copyingTitle";
inline constexpr std::string_view CopyingFormat = "patch.file.copyingFormat";
inline constexpr std::string_view CopiedTitle = "patch.file.copiedTitle";
inline constexpr std::string_view CopiedFormat = "patch.file.copiedFormat";
// Raised at the start of each rollback, even if it then finds nothing to restore.
inline constexpr std::string_view RollbackTitle = "patch.rollback.title";
inline constexpr std::string_view RollbackText = "patch.rollback.text";
inline constexpr std::string_view RollbackIncomplete = "patch.rollback.incomplete";

}  // namespace launchercore::PatchTexts
