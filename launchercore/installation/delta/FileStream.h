#pragma once
// A seekable, buffered file stream over a POSIX descriptor. Reads and writes go through one
// buffer at explicit offsets (pread/pwrite), so the descriptor's own offset never matters and
// switching between reading, writing and seeking is cheap.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launchercore {

class FileStream {
public:
    // Opens an existing file for reading; others may read it at the same time.
    static FileStream OpenRead(const std::filesystem::path& path);
    // Creates (or truncates) a file for reading and writing.
    static FileStream Create(const std::filesystem::path& path);
    // Opens an existing file for reading and writing, keeping its contents.
    static FileStream OpenReadWrite(const std::filesystem::path& path);
    // Takes ownership of an open descriptor; name is used in error messages only.
    FileStream(int descriptor, std::string name);

    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    // Writes what is buffered; errors there are lost, so call Close to see them.
    ~FileStream();

    // Reads up to count bytes at the current position; fewer only at the end of the file.
    std::size_t Read(void* buffer, std::size_t count);
    void Write(const void* buffer, std::size_t count);
    std::int64_t Position() const { return position_; }
    void Seek(std::int64_t position);
    std::int64_t Length();
    // Hands buffered bytes to the operating system.
    void Flush();
    void Close();
    const std::string& Name() const { return name_; }
    // A second stream on the same open file with a position of its own, for another thread.
    FileStream Duplicate();

private:
    void FlushWrites();
    void ReleaseDescriptor() noexcept;

    int fd_ = -1;
    std::string name_;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
    std::size_t bufferLength_ = 0;   // valid (read) or pending (write) bytes
    bool dirty_ = false;             // buffer holds bytes not yet written
};

}  // namespace launchercore
