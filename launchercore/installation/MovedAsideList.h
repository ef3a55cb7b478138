#pragma once
// The in-use files a patch moved aside (installed name plus PatchEngine::LockedFileSuffix),
// recorded in a small list file in the root before each move, so the clean-up deletes exactly
// those instead of searching the installation, and a crash right after a move still leaves the
// file on the list. A file that cannot be deleted yet stays listed for a later clean-up.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace launchercore {

class MovedAsideList {
public:
    static constexpr std::string_view FileName = ".patch-moved-aside";

    explicit MovedAsideList(std::filesystem::path root);

    std::filesystem::path Path() const { return root_ / FileName; }

    // Adds a path below the root to the list; the list is on disk when this returns. Throws
    // IoError when it cannot be written, and ArgumentError for a path outside the root.
    void Record(const std::filesystem::path& aside);
    // Deletes every listed file and forgets those that are gone; the list file goes with the
    // last of them. Entries that are not moved-aside names below the root are dropped unread.
    void DeleteRecorded();
    // Removes the temporary files that writes of the list cut short by a crash or a kill left in
    // the root. Only while no run on this root can be writing the list.
    void DeleteInterruptedWrites() const;

    // The listed files, in the order they were recorded.
    std::vector<std::filesystem::path> Entries() const;

private:
    void Write(const std::vector<std::string>& relative);

    std::filesystem::path root_;
};

}  // namespace launchercore
