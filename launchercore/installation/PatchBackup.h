#pragma once
// The backup tree of one patch: a mirror of the installation below the backup folder that
// holds the original of every file the patch replaced or removed, so a rollback can put it
// back. An original is saved once per patch (a second save of the same file keeps the first),
// written under a temporary name and renamed, so the tree never holds a partial original under
// its real name. A file the patch adds, and each folder it creates for one, is recorded by an
// empty marker in a folder of its own inside the tree (so a saved file and a new folder of the
// same name never meet): the path below the root plus the delete-marker suffix. A backup that
// outlives its run (crash, kill) is what the next run restores.
#include <filesystem>
#include <vector>

namespace launchercore {

class PatchBackup {
public:
    PatchBackup(std::filesystem::path root, std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return folder_; }
    // The trash: a successful patch moves the tree in there before it is deleted (in the
    // background), so a crash during the delete never leaves part of a finished patch's originals
    // to be "restored". Other folders the engine no longer needs go there too.
    std::filesystem::path DiscardFolder() const;

    // The installed path with the root replaced by the backup folder; throws ArgumentError for a
    // path outside the root.
    std::filesystem::path BackupPathOf(const std::filesystem::path& installed) const;
    std::filesystem::path InstalledPathOf(const std::filesystem::path& backup) const;

    // Saves the original of an installed file unless one is saved already: a second name (hard
    // link) of the same file where the file system allows, else a full copy with its mode. The
    // caller must never write the installed file in place, only replace it by rename.
    void SaveCopy(const std::filesystem::path& installed);
    // Moves an installed file into the tree (the file is removed from the installation); when an
    // original is saved already the installed file is simply removed. Throws FileNotFoundError
    // when there is no such file.
    void MoveIn(const std::filesystem::path& installed);
    // Records that the patch will add `installed` (nothing is there yet), with every folder it
    // must create for it, so a rollback removes them again.
    void RecordAdded(const std::filesystem::path& installed);

    // The folder of the added-file markers; an installed path whose mirror would fall inside it
    // cannot be backed up.
    std::filesystem::path AddedFolder() const;
    bool IsReserved(const std::filesystem::path& installed) const;

    // What a rollback undoes, in its order: the added files and folders, deepest first (a saved
    // file may go back where the patch made a folder), then the saved originals (sorted).
    // Leftovers of an interrupted save are not among them.
    std::vector<std::filesystem::path> SavedFiles() const;
    bool HasSavedFiles() const;
    // Whether an entry of SavedFiles undoes a change below the installed folder.
    bool HasSavedFilesBelow(const std::filesystem::path& installedFolder) const;

    // Undoes one entry of SavedFiles: puts a saved original back over its installed twin (by
    // rename), or removes an added file or an added folder left empty; then removes the twin's
    // temporary leftovers. Throws when that fails; the entry then stays saved. A saved original
    // that cannot be put back while its twin still holds the same bytes and mode was never
    // replaced: it is dropped, as there is nothing to undo.
    void Restore(const std::filesystem::path& backupFile) const;

    // Renames the tree into DiscardFolder under a name of its own, flushed to disk: from then on
    // it is no longer restored. Throws when the rename fails.
    void Discard() const;

private:
    bool IsAddedMarker(const std::filesystem::path& file) const;
    // The installed path an entry of SavedFiles undoes.
    std::filesystem::path TwinOf(const std::filesystem::path& backupFile) const;

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

}  // namespace launchercore
