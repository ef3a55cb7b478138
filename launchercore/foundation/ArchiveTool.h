#pragma once
// Packing a folder tree into one archive and unpacking it, for every PatchArchiveKind. One code
// path serves all kinds; ZipTool and TarTool are the per-format entry points onto it.
//
// Written archives hold one entry per file (no folder entries, so empty folders are not kept),
// named by the path below the packed folder with '/', in sorted order: the files of a folder,
// then its sub-folders. A new archive replaces the file at the archive path only when complete.
//
// Extraction is confined to the destination: names are read with '\' as '/', absolute names and
// any ".." are refused, only files and folders are extracted (links, hard links and devices are
// refused), owner and special mode bits are never restored (the exec bit is kept), and an
// existing link in the destination is replaced, never followed. A refused entry stops the
// extraction with a FormatError naming it; entries written before it stay.
#include <filesystem>
#include <string>

#include "launchercore/foundation/PatchArchiveKind.h"

namespace launchercore {

class ArchiveTool {
public:
    // The password is used by Zip only: empty writes unencrypted entries. An unknown kind does
    // nothing.
    static void Compress(const std::filesystem::path& sourceFolder, const std::filesystem::path& archivePath,
                         PatchArchiveKind kind, const std::string& password = {});
    // Creates the destination when missing and replaces existing files. A damaged archive or a
    // wrong Zip password raises FormatError. An unknown kind does nothing.
    static void Extract(const std::filesystem::path& destinationFolder,
                        const std::filesystem::path& archivePath, PatchArchiveKind kind,
                        const std::string& password = {});
};

}  // namespace launchercore
