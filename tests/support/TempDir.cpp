/*
 * Provides temporary folders and small file helpers for tests. TempDir owns its folder from
 * construction to destruction; the free functions work on any path. Writing, whole-file reading
 * and mode queries throw when they fail, while Lines answers an empty list for a file it cannot
 * open.
 */
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are collected here because a destructor must not throw.
    std::error_code ec;
    // Make everything writable first so read-only leftovers do not survive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so links are skipped to leave their targets alone. A folder gets
        // its new mode before the iterator steps into it, which lets the walk enter folders that
        // were closed to their owner.
        if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::stringstream s;
    // An empty file inserts nothing and only sets the fail bit of s, so the result is an empty
    // string.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two entries.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read the mode of " + path.string());
    // The mask drops the file type bits, so 0100644 becomes 0644.
    return st.st_mode & 07777;
}

}  // namespace testsupport
