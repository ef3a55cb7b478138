#pragma once
// A small file system of its own (a tmpfs of a given size) mounted over a folder while the object
// lives, for tests of a full disk. The folder's earlier content is hidden meanwhile. Mounting
// needs the right to (root, outside a container that forbids it); where it is missing, Mounted()
// is false and Reason() tells why, for the test to skip with.
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

class SmallFileSystem {
public:
    SmallFileSystem(std::filesystem::path folder, uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    // The bytes an unprivileged writer may still use.
    uint64_t FreeBytes() const;

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace testsupport
