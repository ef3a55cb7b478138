#pragma once
// File work of the patch builder beyond the general file utilities: sorted relative listings of
// a version tree, and reading, appending to and replacing its text files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore::PublishFiles {

// Paths of every file below `folder` relative to it, with '/' separators, sorted bytewise so
// that listings (and the manifests built from them) do not depend on directory order. A missing
// folder raises DirectoryNotFoundError.
std::vector<std::string> ListRelativeFiles(const std::filesystem::path& folder);


// Appends bytes to a file, creating it when missing.
void Append(const std::filesystem::path& file, std::string_view bytes);

// Writes a file whole under a temporary name in its folder and renames it over `file`.
void WriteReplacing(const std::filesystem::path& file, std::string_view bytes);

}  // namespace launchercore::PublishFiles
