#pragma once
#include <filesystem>

namespace testsupport {

// Makes a folder read-only while the object lives, as a read-only mount would: mode 0555 and,
// for root (whom modes do not stop), the immutable attribute; both are undone at the end.
// Effective() tells whether creating or deleting an entry in it really fails now (a file system
// without the attribute cannot stop root).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Effective() const;

private:
    void SetImmutable(bool on) const;

    std::filesystem::path folder_;
    std::filesystem::perms mode_;
};

}  // namespace testsupport
