/*
 * Remembers, in a list file, files moved aside under the installation root, so a later run can
 * delete them. Paths are stored relative to the root and handed out joined to it. Recording and
 * deleting both read the whole list through Entries and replace it through Write.
 */
#include "launchercore/installation/MovedAsideList.h"

#include <cerrno>
#include <system_error>

#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/FileSystemUtil.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchFileOps.h"
#include "platform/AtomicFile.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;

// Entries end with NUL: a file name may hold a line feed, never a NUL.
constexpr char Terminator = '\0';

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> entries;
    size_t start = 0;
    // Only terminated entries count: "a", NUL, NUL, "b" gives just "a", as the empty entry is
    // skipped and the unterminated tail dropped.
    for (size_t end; (end = text.find(Terminator, start)) != std::string::npos; start = end + 1) {
        if (end > start) entries.push_back(text.substr(start, end - start));
    }
    return entries;
}

}  // namespace

MovedAsideList::MovedAsideList(fs::path root) : root_(WithoutTrailingSeparator(root.lexically_normal())) {}

std::vector<fs::path> MovedAsideList::Entries() const {
    std::error_code error;
    if (!fs::exists(Path(), error)) return {};
    std::vector<fs::path> entries;
    for (const std::string& relative : Split(FileSystemUtil::ReadAllText(Path()))) {
        // The list is a file in the installation: only names the engine makes are taken from it.
        auto confined = PatchFileOps::ConfinedRelative(relative);
        // An entry failing a test is skipped silently, and the next Write drops it from the list
        // for good.
        if (confined && relative.ends_with(PatchEngine::LockedFileSuffix) && relative.find('\\') == std::string::npos)
            entries.push_back(root_ / *confined);
    }
    return entries;
}

void MovedAsideList::Record(const fs::path& aside) {
    const fs::path relative = aside.lexically_normal().lexically_relative(root_);
    // With root /opt/app, /opt/app/bin/x becomes bin/x, while /opt/other/x becomes ../other/x and
    // is refused. The name must also end with LockedFileSuffix, or Entries will not return it.
    if (relative.empty() || *relative.begin() == "..") throw ArgumentError("not inside the installation root: " + aside.string());
    std::vector<std::string> entries;
    for (const fs::path& entry : Entries()) entries.push_back(entry.lexically_relative(root_).string());
    entries.push_back(relative.string());
    Write(entries);
}

void MovedAsideList::DeleteRecorded() {
    std::error_code error;
    if (!fs::exists(Path(), error)) return;
    std::vector<std::string> remaining;
    // A file another program still holds where that blocks deleting it stays for a later run.
    for (const fs::path& entry : Entries()) {
        if (!PatchFileOps::TryRemove(entry)) remaining.push_back(entry.lexically_relative(root_).string());
    }
    // The list file itself goes only once no entry remains; otherwise it shrinks to the files
    // still held.
    if (!remaining.empty()) {
        Write(remaining);
    } else if (!PatchFileOps::TryRemove(Path())) {
        ThrowIoError("cannot remove", Path().string(), errno);
    }
}

void MovedAsideList::DeleteInterruptedWrites() const {
    platform::AtomicFile::RemoveLeftovers(Path());
}

void MovedAsideList::Write(const std::vector<std::string>& relative) {
    std::string text;
    // The last entry needs its terminator as well, because Split ignores text after the final NUL.
    for (const std::string& entry : relative) (text += entry) += Terminator;
    AtomicFile file(Path());
    file.Write(text.data(), text.size());
    file.Commit(true);
    // Follows the commit because syncing a folder persists only directory changes already made.
    PatchFileOps::SyncFolder(root_);
}

}  // namespace launchercore
