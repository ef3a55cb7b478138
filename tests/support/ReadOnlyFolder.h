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
    std::filesystem::path folder_;
    std::filesystem::perms mode_;
};

// A file that cannot be deleted, renamed or written while the object lives, for root too: the
// immutable attribute, undone at the end. Effective() tells whether the file system took it
// (tmpfs does not).
class ImmutableFile {
public:
    explicit ImmutableFile(std::filesystem::path file);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool Effective() const;

private:
    std::filesystem::path file_;
};

}  // namespace testsupport
