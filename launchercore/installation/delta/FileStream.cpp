/*
 * Serves small reads and writes from one in-memory window over the file, which holds either bytes
 * read ahead or bytes waiting to be written, with dirty_ telling which. Read, Length and Duplicate
 * depend on the file's real contents, so they first push pending bytes out through FlushWrites,
 * which also empties the window. Seeking moves only the logical position, and the next Read or
 * Write works out whether the window still fits it. A descriptor of -1 marks a stream that is
 * closed or moved from.
 */
#include "launchercore/installation/delta/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "launchercore/foundation/Errors.h"

namespace launchercore {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;

FileStream openFile(const std::filesystem::path& path, int flags) {
    // The mode matters only when O_CREAT makes a new file, and the process umask narrows it.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) ThrowIoError("cannot open file", path.string(), errno);
    return FileStream(fd, path.string());
}

}  // namespace

FileStream FileStream::OpenRead(const std::filesystem::path& path) { return openFile(path, O_RDONLY); }
FileStream FileStream::Create(const std::filesystem::path& path) {
    return openFile(path, O_RDWR | O_CREAT | O_TRUNC);
}
FileStream FileStream::OpenReadWrite(const std::filesystem::path& path) { return openFile(path, O_RDWR); }

FileStream::FileStream(int descriptor, std::string name)
    : fd_(descriptor), name_(std::move(name)), buffer_(bufferSize) {}

// Pending writes move along with the descriptor. The source is left with -1 and nothing dirty, so
// its destructor neither flushes nor closes.
FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      position_(other.position_),
      buffer_(std::move(other.buffer_)),
      bufferOffset_(other.bufferOffset_),
      bufferLength_(std::exchange(other.bufferLength_, 0)),
      dirty_(std::exchange(other.dirty_, false)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
    // Without this check, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        ReleaseDescriptor();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        position_ = other.position_;
        buffer_ = std::move(other.buffer_);
        bufferOffset_ = other.bufferOffset_;
        bufferLength_ = std::exchange(other.bufferLength_, 0);
        dirty_ = std::exchange(other.dirty_, false);
    }
    return *this;
}

FileStream::~FileStream() { ReleaseDescriptor(); }

void FileStream::ReleaseDescriptor() noexcept {
    if (fd_ < 0) return;
    try {
        FlushWrites();
    } catch (const Error&) {
        // A destructor cannot report; Close is the place that does.
    }
    ::close(fd_);
    fd_ = -1;
}

void FileStream::Close() {
    if (fd_ < 0) return;
    FlushWrites();
    // The member is cleared before closing, so even when close fails the destructor won't close
    // the same number again. If the flush above throws, the descriptor stays open and the pending
    // bytes stay queued.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) ThrowIoError("cannot close file", name_, errno);
}

FileStream FileStream::Duplicate() {
    if (fd_ < 0) throw InvalidOperationError("file is closed: " + name_);
    // The new stream has its own buffer and starts at position 0, so it can see pending bytes only
    // once they are in the file.
    FlushWrites();
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) ThrowIoError("cannot open file again", name_, errno);
    return FileStream(fd, name_);
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
    if (fd_ < 0) throw InvalidOperationError("file is closed: " + name_);
    FlushWrites();
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // With a window of 65536 bytes starting at 65536, position 70000 gives 4464, the index to
        // copy from. After a seek backwards this can be negative, which counts as a miss.
        std::int64_t inBuffer = position_ - bufferOffset_;
        if (inBuffer >= 0 && inBuffer < static_cast<std::int64_t>(bufferLength_)) {
            std::size_t n = std::min(count - done, bufferLength_ - static_cast<std::size_t>(inBuffer));
            std::memcpy(out + done, buffer_.data() + inBuffer, n);
            done += n;
            position_ += static_cast<std::int64_t>(n);
            continue;
        }
        // Large reads bypass the buffer; small ones refill it.
        bool direct = count - done >= buffer_.size();
        std::uint8_t* target = direct ? out + done : buffer_.data();
        std::size_t want = direct ? count - done : buffer_.size();
        ssize_t got = ::pread(fd_, target, want, position_);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowIoError("cannot read file", name_, errno);
        }
        if (got == 0) break;
        if (direct) {
            done += static_cast<std::size_t>(got);
            position_ += got;
        } else {
            // Only the window changes here; the next pass copies from it and advances the
            // position.
            bufferOffset_ = position_;
            bufferLength_ = static_cast<std::size_t>(got);
        }
    }
    return done;
}

void FileStream::Write(const void* buffer, std::size_t count) {
    if (fd_ < 0) throw InvalidOperationError("file is closed: " + name_);
    if (count == 0) return;
    // Pending bytes must form one contiguous run. With 100 bytes pending from offset 0, a seek to
    // 500 forces a flush, while a write at 100 simply extends the run.
    if (dirty_ && position_ != bufferOffset_ + static_cast<std::int64_t>(bufferLength_)) FlushWrites();
    if (!dirty_) {
        bufferOffset_ = position_;
        bufferLength_ = 0;  // any read-ahead is stale once we write
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (bufferLength_ + count > buffer_.size()) {
        FlushWrites();
        if (count >= buffer_.size()) {
            std::size_t done = 0;
            while (done < count) {
                ssize_t put = ::pwrite(fd_, in + done, count - done, position_);
                if (put < 0) {
                    if (errno == EINTR) continue;
                    ThrowIoError("cannot write file", name_, errno);
                }
                done += static_cast<std::size_t>(put);
                position_ += put;
            }
            return;
        }
        // The flush emptied the window but left its old start. With 60000 bytes pending, another
        // 10000 would exceed 65536, so the 60000 are written and the new bytes begin a window at
        // the current position.
        bufferOffset_ = position_;
    }
    std::memcpy(buffer_.data() + bufferLength_, in, count);
    bufferLength_ += count;
    position_ += static_cast<std::int64_t>(count);
    dirty_ = true;
}

void FileStream::FlushWrites() {
    if (!dirty_) return;
    std::size_t done = 0;
    while (done < bufferLength_) {
        ssize_t put = ::pwrite(fd_, buffer_.data() + done, bufferLength_ - done,
                               bufferOffset_ + static_cast<std::int64_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            ThrowIoError("cannot write file", name_, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    // Reached only after every byte is written. A failure part way leaves the whole run pending,
    // and a retry rewrites it from the start at the same offsets.
    dirty_ = false;
    bufferLength_ = 0;
}

void FileStream::Seek(std::int64_t position) {
    if (position < 0) throw ArgumentOutOfRangeError("negative stream position: " + name_);
    // The window is kept, so returning to a place inside it needs no new read. Positions past the
    // end are accepted, and reading there returns 0 bytes.
    position_ = position;
}

std::int64_t FileStream::Length() {
    if (fd_ < 0) throw InvalidOperationError("file is closed: " + name_);
    // Pending bytes may extend the file, and fstat would not count them.
    FlushWrites();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ThrowIoError("cannot query file", name_, errno);
    return st.st_size;
}

void FileStream::Flush() {
    if (fd_ < 0) throw InvalidOperationError("file is closed: " + name_);
    FlushWrites();
}

}  // namespace launchercore
