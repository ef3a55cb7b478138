#pragma once
// Whole reads and writes on a file descriptor, retrying short transfers and interrupted calls.
// They answer false on an error and leave errno as the failing call set it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

// Appends everything up to the end of the file to `out`.
bool ReadAll(int fd, std::string& out);

// The whole file in `out` (replaced); false when it cannot be opened or read.
bool ReadFile(const std::filesystem::path& file, std::string& out);

}  // namespace platform
