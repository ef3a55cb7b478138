/*
 * Maps each tar operation to ArchiveTool with the matching archive kind. Callers here name the
 * archive first, while ArchiveTool takes the folder first; both are paths, so the compiler would
 * not notice a mix-up.
 */
#include "launchercore/foundation/TarTool.h"

#include "launchercore/foundation/ArchiveTool.h"

namespace launchercore {

void TarTool::CreateTar(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
                        bool gzip) {
    ArchiveTool::Compress(folder, archivePath, gzip ? PatchArchiveKind::TarGz : PatchArchiveKind::Tar);
}

void TarTool::ExtractTar(const std::filesystem::path& archivePath,
                         const std::filesystem::path& destinationFolder) {
    // The kind comes from the method called, not from the file's name, so a gzip-compressed
    // archive has to go to ExtractTarGz.
    ArchiveTool::Extract(destinationFolder, archivePath, PatchArchiveKind::Tar);
}

void TarTool::ExtractTarGz(const std::filesystem::path& archivePath,
                           const std::filesystem::path& destinationFolder) {
    ArchiveTool::Extract(destinationFolder, archivePath, PatchArchiveKind::TarGz);
}

}  // namespace launchercore
