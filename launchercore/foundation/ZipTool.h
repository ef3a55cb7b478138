#pragma once
// Zip archives: deflate at level 9, UTF-8 entry names, the traditional password encryption when
// a password is given. See ArchiveTool for layout and confinement.
#include <filesystem>
#include <string>

namespace launchercore {

class ZipTool {
public:
    static void CreateZip(const std::filesystem::path& archivePath, const std::string& password,
                          const std::filesystem::path& folder);
    static void ExtractZip(const std::filesystem::path& archivePath, const std::string& password,
                           const std::filesystem::path& destinationFolder);
};

}  // namespace launchercore
