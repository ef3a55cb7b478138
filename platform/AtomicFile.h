#pragma once
// A file that takes the place of another only when complete: written under a unique temporary
// name in the folder of its final path, flushed, then renamed over it. Dropped without Commit,
// the temporary file is removed and the final path is untouched.
//
// An ordinary file gets the mode a plain create would give it (0666 less the umask), or keeps
// the permission bits of the file it replaces; a private file is always 0600 (secrets, keys,
// preferences).
// Failures raise std::filesystem::filesystem_error with the final path and the errno.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace platform {

enum class FileMode { Ordinary, Private };

class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& finalPath, FileMode mode = FileMode::Ordinary);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int Fd() const { return fd_.Get(); }
    void Write(const void* data, std::size_t size);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // Flushes and renames into place. With `replace` false an existing final path stays and the
    // commit fails with EEXIST. With `flush` false the content is not waited for on disk: for
    // scratch files that a later step flushes or that a crash may lose.
    void Commit(bool replace, bool flush = true);

    // The whole content in one call.
    static void WriteFile(const std::filesystem::path& finalPath, std::string_view bytes,
                          FileMode mode = FileMode::Ordinary);

    // Deletes the temporary files that writes of `finalPath` cut short by a crash or a kill left
    // in its folder. Only for a path that nothing is writing at the time.
    static void RemoveLeftovers(const std::filesystem::path& finalPath);

private:
    std::filesystem::path final_;
    std::string temp_;
    UniqueFd fd_;
    bool committed_ = false;
};

}  // namespace platform
