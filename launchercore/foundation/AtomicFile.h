#pragma once
// The platform's atomic file (platform/AtomicFile.h) raising this system's IoError kinds.
#include <filesystem>
#include <optional>

#include "platform/AtomicFile.h"

namespace launchercore {

class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& finalPath,
                        platform::FileMode mode = platform::FileMode::Ordinary);

    int Fd() const { return file_->Fd(); }
    void Write(const char* data, size_t size);
    // With `replace` false an existing final path stays and the commit raises IoError.
    // With `flush` false the content is not waited for on disk (scratch files).
    void Commit(bool replace, bool flush = true);

private:
    std::filesystem::path final_;
    std::optional<platform::AtomicFile> file_;
};

}  // namespace launchercore
