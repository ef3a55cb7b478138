#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder for one test, removed (with everything in it) when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "lc-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating its parent folders.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& file);
// The lines of a text file; none for a file that is not there (yet).
std::vector<std::string> Lines(const std::filesystem::path& file);
// The permission and special bits of a path (of a link itself, not what it points at).
unsigned ModeOf(const std::filesystem::path& path);

}  // namespace testsupport
