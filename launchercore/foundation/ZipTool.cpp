/*
 * Creates and extracts zip archives by handing the work to ArchiveTool with the archive kind fixed
 * to Zip.
 */
#include "launchercore/foundation/ZipTool.h"

#include "launchercore/foundation/ArchiveTool.h"

namespace launchercore {

void ZipTool::CreateZip(const std::filesystem::path& archivePath, const std::string& password,
                        const std::filesystem::path& folder) {
    // ArchiveTool takes the folder first; both arguments are paths, so the compiler would not
    // notice a swap.
    ArchiveTool::Compress(folder, archivePath, PatchArchiveKind::Zip, password);
}

void ZipTool::ExtractZip(const std::filesystem::path& archivePath, const std::string& password,
                         const std::filesystem::path& destinationFolder) {
    ArchiveTool::Extract(destinationFolder, archivePath, PatchArchiveKind::Zip, password);
}

}  // namespace launchercore
