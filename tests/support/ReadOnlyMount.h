#pragma once
// A folder made read-only as a read-only mount makes it, while the object lives: the folder is
// bind-mounted over itself and the bind remounted read-only, so writing below it fails with
// EROFS (a read-only file system), for root too. Mounting needs the right to (root, outside a
// container that forbids it); where it is missing, Mounted() is false and Reason() tells why,
// for the test to skip with.
#include <filesystem>
#include <string>

namespace testsupport {

class ReadOnlyMount {
public:
    explicit ReadOnlyMount(std::filesystem::path folder);
    ~ReadOnlyMount();
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace testsupport
