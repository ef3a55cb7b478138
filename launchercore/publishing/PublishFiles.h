#pragma once
// File work of the patch builder beyond the general file utilities: sorted relative listings of
// a version tree, copying a tree into the store, and appending to and replacing its text files.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore::PublishFiles {

// Paths of every file below `folder` relative to it, with '/' separators, sorted bytewise so
// that listings (and the manifests built from them) do not depend on directory order. A missing
// folder raises DirectoryNotFoundError.
std::vector<std::string> ListRelativeFiles(const std::filesystem::path& folder);

// Copies every file below `source` to the same relative path below `target` (folders made as
// needed; an existing file there is an IoError, never overwritten), keeping permission bits and
// modification time, and hashes each file while copying it: the result maps ListRelativeFiles'
// paths to their SHA-1 texts. Nothing is flushed: the caller flushes once when the tree is done.
std::map<std::string, std::string> CopyTreeHashing(const std::filesystem::path& source,
                                                   const std::filesystem::path& target);

// The same result as CopyTreeHashing followed by emptying `source`, by renaming `source` onto
// `target` (an empty folder on the same file system) and making `source` anew, empty, with its
// mode: no byte is copied and no file deleted. Answers nothing, having changed nothing, when the
// tree cannot move as a whole: another file system, or links or other special files in it.
std::optional<std::map<std::string, std::string>> MoveTreeHashing(const std::filesystem::path& source,
                                                                  const std::filesystem::path& target);

// Appends bytes to a file, creating it when missing.
void Append(const std::filesystem::path& file, std::string_view bytes);

// Writes a file whole under a temporary name in its folder and renames it over `file`.
void WriteReplacing(const std::filesystem::path& file, std::string_view bytes);

}  // namespace launchercore::PublishFiles
