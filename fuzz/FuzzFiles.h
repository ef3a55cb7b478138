#pragma once
// Fuzz inputs as real files without touching the disk: anonymous memory files.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "launchercore/installation/delta/FileStream.h"

namespace fuzzing {

// A descriptor of a memory file holding the bytes; the caller closes it.
inline int MemoryDescriptor(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t put = ::write(fd, data + done, size - done);
        if (put <= 0) std::abort();
        done += static_cast<std::size_t>(put);
    }
    return fd;
}

inline launchercore::FileStream MemoryFile(const std::uint8_t* data, std::size_t size) {
    return launchercore::FileStream(MemoryDescriptor(data, size), "fuzz input");
}

// A fixed file of a mildly repetitive pattern, so that copies and matches find something.
inline launchercore::FileStream PatternFile(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return MemoryFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzzing
