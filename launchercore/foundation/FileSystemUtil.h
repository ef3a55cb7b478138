#pragma once
// File and folder operations of the update engines, the installer and the publisher, the
// whole-resource downloads, and desktop links. Stateless; callable from any thread.
//
// Conventions on this platform:
// - Listings never follow links to folders; a link to a regular file counts as a file.
// - The read-only attribute is the owner write bit: DeleteFile refuses a read-only file, the
//   tree deletions remove everything regardless.
// - Every file written in place of another goes through a temporary file in the target folder
//   and a rename, so readers (and running programs) never see half a file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore {

struct InstallConfig;

class FileSystemUtil {
public:
    using Path = std::filesystem::path;

    // The pattern that matches every file name (patterns are shell wildcards: '*', '?', '[...]').
    static constexpr std::string_view AllFilesPattern = "*";

    enum class SearchScope { TopLevelOnly, WholeTree };

    // Listing. A missing folder raises DirectoryNotFoundError.
    static std::vector<Path> ListFiles(const Path& folder);
    static std::vector<Path> ListFiles(const Path& folder, std::string_view pattern);
    static std::vector<Path> ListFiles(const Path& folder, std::string_view pattern, SearchScope scope);
    static std::vector<Path> ListSubfolders(const Path& folder);

    // Folders.
    static bool DirectoryExists(const Path& path);
    static bool FileExists(const Path& path);
    // Creates the folder with missing parents; on failure writes the reason to the install log
    // of `config` and answers false.
    static bool EnsureDirectory(const Path& path, const InstallConfig& config);
    static bool IsDirectoryEmpty(const Path& path);
    // Deletes everything inside the folder, keeps the folder. The deletions below go on past an
    // entry that cannot be deleted, then raise the IoError kind of the first such failure.
    static void ClearDirectory(const Path& path);
    static bool DeleteDirectory(const Path& path);
    // Deletes a folder tree; links inside it are removed, never followed.
    static void DeleteTree(const Path& path);
    // Copies every file of the source tree to the same relative place below the target, never
    // overwriting: an existing destination file stops the copy with an error.
    static void CopyDirectory(const Path& sourceFolder, const Path& targetFolder,
                              const InstallConfig& config);

    // Files.
    // Answers false on any failure (and for a read-only file); a missing file in an existing
    // folder counts as deleted.
    static bool DeleteFile(const Path& path);
    // DeleteFile with one retry; never raises.
    static bool TryDeleteFile(const Path& path);
    static void DeleteFiles(const Path& folder, std::string_view pattern);
    static void CreateFileIfMissing(const Path& path);
    // The whole content of a file, as bytes. Raises FileNotFoundError or IoError.
    static std::string ReadAllText(const Path& path);
    // Copies through a temporary file in the target folder, keeping the source's mode bits and
    // modification time. Without `overwrite` an existing target is an error.
    static void CopyFile(const Path& source, const Path& target, bool overwrite);
    // Fails when the target exists; copies and deletes across file systems.
    static void MoveFile(const Path& source, const Path& target);
    // Moves the file to `newName` (a plain file name) in the same folder.
    static void RenameFile(const Path& path, const std::string& newName);
    // True when the name can only name one entry of one folder: not empty, ".", "..", and
    // without "/", "\" or NUL.
    static bool IsPlainFileName(std::string_view name);
    static Path CombineFileName(const Path& folder, const Path& path);
    // True when the file cannot be opened for writing (missing, refused, a running program)
    // or another process holds an exclusive lock on it.
    static bool IsFileLocked(const Path& path);

    // Whole-resource downloads (http, https, ftp, ftps) under the shared transfer policy.
    // Credentials are sent only when `useCredentials` is set. An HTTP error status is an error.
    // The text is UTF-8 with invalid bytes replaced; a byte-order mark stays as U+FEFF.
    static std::string DownloadString(const std::string& address, bool useCredentials,
                                      const std::string& userName, const std::string& password);
    // Lands under a temporary name beside `filePath` and replaces it only when complete.
    static void DownloadFile(const std::string& address, const Path& filePath, bool useCredentials,
                             const std::string& userName, const std::string& password);

    // Writes a desktop link at `linkPath` that starts `targetPath` in its folder. Elevation has
    // no counterpart here: `runAsAdministrator` is only noted in the player log.
    static void CreateShortcut(const Path& targetPath, const Path& linkPath, bool runAsAdministrator);
};

}  // namespace launchercore
