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
// existing link in the destination is replaced, never followed. No file grows past the size its
// entry declares. A refused entry stops the extraction with an ArchiveEntryRefusedError naming
// it (names that are not UTF-8 shown with U+FFFD); entries written before it stay, so callers
// that must not write anything of a refused archive survey it first.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "launchercore/foundation/PatchArchiveKind.h"

namespace launchercore {

class ArchiveTool {
public:
    struct ExtractOptions {
        // Folder entries of a Zip archive create their folders (by default they are skipped).
        bool ZipFolderEntries = false;
        // When set, every entry must lie below this one folder name; any other is refused.
        std::string TopFolder;
        // The most bytes the whole extraction writes; negative: no limit beyond each entry's own.
        int64_t MaxBytes = -1;
        // Before each entry, with the number of entries begun before it; false stops there.
        std::function<bool(int64_t begun)> BeforeEntry;
        // Each file written, once it has its name.
        std::function<void(const std::filesystem::path& file)> FileWritten;
        // Each file reaches the disk before it takes its name. A scratch folder whose files are
        // flushed later, or are worthless after a crash, goes without (one flush per file).
        bool FlushEachFile = true;
    };

    // The password is used by Zip only: empty writes unencrypted entries. An unknown kind does
    // nothing.
    static void Compress(const std::filesystem::path& sourceFolder, const std::filesystem::path& archivePath,
                         PatchArchiveKind kind, const std::string& password = {});
    // Creates the destination when missing and replaces existing files. A damaged archive or a
    // wrong Zip password raises FormatError. An unknown kind does nothing.
    static void Extract(const std::filesystem::path& destinationFolder,
                        const std::filesystem::path& archivePath, PatchArchiveKind kind,
                        const std::string& password = {});
    static void Extract(const std::filesystem::path& destinationFolder, const std::filesystem::path& archivePath,
                        PatchArchiveKind kind, const std::string& password, const ExtractOptions& options);
    struct Contents {
        int64_t Entries = 0;
        int64_t Bytes = 0;  // the sizes the files declare, together
    };
    // Reads every entry's header, no data. An entry that Extract with the same options would
    // refuse raises its ArchiveEntryRefusedError here; a damaged archive raises FormatError.
    static Contents Survey(const std::filesystem::path& archivePath, PatchArchiveKind kind,
                           const ExtractOptions& options);

    // The room an extraction needs beyond the sizes its entries declare: the rest of each
    // entry's last block, and a margin left free on the disk.
    static constexpr int64_t BlockAllowance = 4096;
    static constexpr int64_t SpaceMargin = 64 << 20;
    // Raises DiskFullError when the file system of `folder` has less room for the user than the
    // surveyed contents need. Where the room cannot be read, nothing is raised (a full disk still
    // stops the writes).
    static void RequireRoom(const std::filesystem::path& folder, const Contents& contents);
};

}  // namespace launchercore
