#pragma once
// tar archives (ustar, with pax records where ustar cannot hold a name), optionally inside a gzip
// stream at level 9. See ArchiveTool for layout and confinement.
#include <filesystem>

namespace launchercore {

class TarTool {
public:
    static void CreateTar(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
                          bool gzip);
    static void ExtractTar(const std::filesystem::path& archivePath,
                           const std::filesystem::path& destinationFolder);
    static void ExtractTarGz(const std::filesystem::path& archivePath,
                             const std::filesystem::path& destinationFolder);
};

}  // namespace launchercore
