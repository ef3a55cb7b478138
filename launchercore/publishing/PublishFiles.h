#pragma once
// File work of the patch builder that the general file utilities do not cover: sorted relative
// listings of a version tree, appending to the store's text files, and replacing a file whole.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore {

struct InstallConfig;

namespace PublishFiles {

// Paths of every file below `folder` relative to it, with '/' separators, sorted bytewise so
// that listings (and the manifests built from them) do not depend on directory order. A missing
// folder raises DirectoryNotFoundError.
std::vector<std::string> ListRelativeFiles(const std::filesystem::path& folder);

// The whole file as bytes.
std::string ReadText(const std::filesystem::path& file);

// Appends bytes to a file, creating it when missing.
void Append(const std::filesystem::path& file, std::string_view bytes);

// Writes a file whole under a temporary name in its folder and renames it over `file`.
void WriteReplacing(const std::filesystem::path& file, std::string_view bytes);

// Stand-ins until the shared file utilities are available.
bool EnsureDirectory(const std::filesystem::path& folder, const InstallConfig& config);
bool IsDirectoryEmpty(const std::filesystem::path& folder);
void CopyDirectory(const std::filesystem::path& source, const std::filesystem::path& target, const InstallConfig& config);
void ClearDirectory(const std::filesystem::path& folder);
void CreateFileIfMissing(const std::filesystem::path& file);
std::vector<std::filesystem::path> ListSubfolders(const std::filesystem::path& folder);

}  // namespace PublishFiles
}  // namespace launchercore
