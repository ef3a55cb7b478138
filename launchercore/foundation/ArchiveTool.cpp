#include "launchercore/foundation/ArchiveTool.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "launchercore/foundation/AtomicFile.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/PathUtil.h"
#include "launchercore/foundation/Utf8.h"
#include "platform/UniqueFd.h"

namespace launchercore {
namespace {

namespace fs = std::filesystem;
using Path = fs::path;

constexpr size_t ChunkSize = 1 << 16;

bool IsKnown(PatchArchiveKind kind) {
    return kind == PatchArchiveKind::Zip || kind == PatchArchiveKind::Tar || kind == PatchArchiveKind::TarGz;
}

// Entry names are UTF-8 in every archive we write and on disk. The archive library converts names
// through the thread's character set, so this thread works in C.UTF-8 while it packs or unpacks,
// whatever the process locale is.
class Utf8Names {
public:
    Utf8Names() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (!locale_) throw Error("The C.UTF-8 locale is not available");
        previous_ = ::uselocale(locale_);
    }
    ~Utf8Names() {
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t locale_;
    locale_t previous_;
};

struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string ErrorText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

void SetOption(archive* a, const char* module, const char* option, const char* value) {
    if (archive_write_set_option(a, module, option, value) != ARCHIVE_OK) {
        throw Error(std::string("Archive option ") + module + ":" + option +
                    " not available: " + ErrorText(a));
    }
}

struct Member {
    std::string Name;  // below the packed folder, '/' separated
    Path File;
};

// Files of a folder in name order, then each sub-folder in name order. Links to folders are not
// entered; a link to a file is packed as that file.
void CollectMembers(const Path& folder, const std::string& prefix, std::vector<Member>& members) {
    std::vector<Path> files, folders;
    try {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::error_code ec;
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
                folders.push_back(entry.path());
            } else if (entry.is_regular_file(ec)) {
                files.push_back(entry.path());
            }
        }
    } catch (const fs::filesystem_error& e) {
        throw IoError(e.what());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const Path& file : files) members.push_back({prefix + file.filename().string(), file});
    for (const Path& sub : folders) CollectMembers(sub, prefix + sub.filename().string() + "/", members);
}

void AddMember(archive* a, const Member& member) {
    platform::UniqueFd in(::open(member.File.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) ThrowIoError("Cannot open", member.File.string(), errno);
    struct stat st;
    if (::fstat(in.Get(), &st) != 0) ThrowIoError("Cannot read", member.File.string(), errno);

    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), member.Name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), st.st_mode & 0755);
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        throw IoError("Cannot add " + member.Name + " to the archive: " + ErrorText(a));
    }
    std::vector<char> buffer(ChunkSize);
    int64_t left = st.st_size;
    while (left > 0) {
        ssize_t n = ::read(in.Get(), buffer.data(), static_cast<size_t>(std::min<int64_t>(left, ChunkSize)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowIoError("Cannot read", member.File.string(), errno);
        if (n == 0) throw IoError("File shrank while being packed: " + member.File.string());
        if (archive_write_data(a, buffer.data(), static_cast<size_t>(n)) != n) {
            throw IoError("Cannot write the archive: " + ErrorText(a));
        }
        left -= n;
    }
    if (archive_write_finish_entry(a) != ARCHIVE_OK)
        throw IoError("Cannot write the archive: " + ErrorText(a));
}

[[noreturn]] void Refuse(const std::string& name, const std::string& reason) {
    throw ArchiveEntryRefusedError("Archive entry refused (" + reason + "): " + Utf8::Sanitize(name));
}

// Splits the entry's name into plain components below the destination; answers why the entry
// must not be extracted, or nothing. A name with no components (such as "./") names the
// destination itself.
const char* Confine(const std::string& name, std::vector<std::string>& parts) {
    std::string text = name;
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty()) return "empty name";
    if (text[0] == '/') return "absolute name";
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        return "absolute name";
    }
    parts.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part == "..") return "name climbs out of the destination";
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return nullptr;
}

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

std::string ReadAt(int fd, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    ssize_t got = ::pread(fd, bytes.data(), size, static_cast<off_t>(offset));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// The archive library gives no name for a Zip entry flagged as UTF-8 whose name is not. It does
// tell where it stands in the file once it has read an entry's local header: right behind the
// header's name and extra field. This answers the name of the header that ends there, so that the
// refusal shows the entry the library read, whatever the central directory, a comment or data
// before the archive say.
std::string UnreadableZipName(const Path& archivePath, int64_t headerEnd) {
    platform::UniqueFd fd(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0 || headerEnd <= 0) return {};
    // 30 fixed bytes, then a name and an extra field of up to 65535 bytes each.
    const uint64_t end = static_cast<uint64_t>(headerEnd);
    const uint64_t start = end > 30 + 2 * 65535 ? end - (30 + 2 * 65535) : 0;
    const std::string bytes = ReadAt(fd.Get(), start, static_cast<size_t>(end - start));
    if (bytes.size() != end - start) return {};
    // The nearest header that ends exactly there.
    size_t at = bytes.size();
    while (at > 0 && (at = bytes.rfind("PK\3\4", at - 1)) != std::string::npos) {
        if (at + 30 > bytes.size()) continue;
        const size_t nameLength = LittleEndian(bytes, at + 26, 2);
        if (at + 30 + nameLength + LittleEndian(bytes, at + 28, 2) != bytes.size()) continue;
        const std::string name = bytes.substr(at + 30, nameLength);
        return (LittleEndian(bytes, at + 6, 2) & 0x800) && !Utf8::IsValid(name) ? name : std::string();
    }
    return {};
}

// The name and its components below the destination of the entry `reader` has just read;
// refuses whatever Extract must not write.
std::string CheckedName(archive* reader, archive_entry* entry, const Path& archivePath, PatchArchiveKind kind,
                        const ArchiveTool::ExtractOptions& options, std::vector<std::string>& parts) {
    const char* pathname = archive_entry_pathname(entry);
    std::string name = pathname ? pathname : "";
    if (!pathname) {
        const int64_t headerEnd = archive_filter_bytes(reader, -1);
        if (kind == PatchArchiveKind::Zip) name = UnreadableZipName(archivePath, headerEnd);
        // Where no name can be found, the library's own words and the entry's place.
        if (name.empty())
            Refuse("the entry whose header ends at byte " + std::to_string(headerEnd), ErrorText(reader));
    }
    const auto type = archive_entry_filetype(entry);
    const char* refusal = Confine(name, parts);
    // Names on disk are UTF-8, like every name this system writes.
    if (!Utf8::IsValid(name)) refusal = "name is not valid UTF-8";
    if (refusal) Refuse(name, refusal);
    if (archive_entry_hardlink(entry)) Refuse(name, "hard link");
    if (type == AE_IFREG && parts.empty()) Refuse(name, "empty name");
    if (type != AE_IFREG && type != AE_IFDIR) Refuse(name, type == AE_IFLNK ? "link" : "not a file or folder");
    const std::string& top = options.TopFolder;
    if (!top.empty() && (parts.empty() || parts[0] != top || (type == AE_IFREG && parts.size() < 2))) {
        Refuse(name, "outside " + top + "/");
    }
    return name;
}

// Makes each component a real folder below `root`; an existing link in the way is replaced.
Path MakeFolders(const Path& root, const std::vector<std::string>& parts, size_t count, const std::string& name) {
    Path folder = root;
    for (size_t i = 0; i < count; ++i) {
        folder /= parts[i];
        struct stat st;
        if (::lstat(folder.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            if (!S_ISLNK(st.st_mode)) Refuse(name, "a file is in the way of its folder");
            if (::unlink(folder.c_str()) != 0) ThrowIoError("Cannot replace link", folder.string(), errno);
        }
        if (::mkdir(folder.c_str(), 0755) != 0) ThrowIoError("Cannot create folder", folder.string(), errno);
    }
    return folder;
}

// Writes the entry's data to the target. `budget` is what the extraction may still write in all
// (negative: no limit); a file never grows past its declared size, whatever the data says.
void ExtractFile(archive* a, archive_entry* entry, const Path& target, const std::string& name, bool flush,
                 int64_t& budget) {
    // Written beside the target and renamed over it: an existing link is replaced, not followed.
    AtomicFile out(target);
    int64_t room = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    std::vector<char> buffer(ChunkSize);
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) throw FormatError("Cannot extract " + Utf8::Sanitize(name) + ": " + ErrorText(a));
        if (n == 0) break;
        if (room >= 0 && n > room) Refuse(name, "more data than its declared size");
        if (budget >= 0 && n > budget) Refuse(name, "more data than the archive declared");
        if (room >= 0) room -= n;
        if (budget >= 0) budget -= n;
        out.Write(buffer.data(), static_cast<size_t>(n));
    }
    // Owner, setuid, setgid and sticky bits are never restored; read and exec bits are.
    mode_t mode = archive_entry_perm(entry) & 0755;
    if (mode == 0) mode = 0644;
    if (::fchmod(out.Fd(), mode) != 0) ThrowIoError("Cannot write", target.string(), errno);
    if (archive_entry_mtime_is_set(entry)) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), 0}};
        ::futimens(out.Fd(), times);
    }
    out.Commit(true, flush);
}

}  // namespace

void ArchiveTool::Compress(const Path& sourceFolder, const Path& archivePath, PatchArchiveKind kind,
                           const std::string& password) {
    if (!IsKnown(kind)) return;
    Path root = WithoutTrailingSeparator(sourceFolder);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw DirectoryNotFoundError("Folder not found: " + root.string());
    std::vector<Member> members;
    CollectMembers(root, "", members);

    Utf8Names utf8;
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    archive* a = writer.get();
    if (kind == PatchArchiveKind::Zip) {
        archive_write_set_format_zip(a);
        SetOption(a, "zip", "compression", "deflate");
        SetOption(a, "zip", "compression-level", "9");
        SetOption(a, "zip", "hdrcharset", "UTF-8");
        if (!password.empty()) {
            SetOption(a, "zip", "encryption", "traditional");
            if (archive_write_set_passphrase(a, password.c_str()) != ARCHIVE_OK) throw Error(ErrorText(a));
        }
    } else {
        archive_write_set_format_pax_restricted(a);
        if (kind == PatchArchiveKind::TarGz) {
            archive_write_add_filter_gzip(a);
            SetOption(a, "gzip", "compression-level", "9");
            SetOption(a, "gzip", "timestamp", nullptr);  // no time in the gzip header: reproducible
        }
    }

    AtomicFile out(archivePath);
    if (archive_write_open_fd(a, out.Fd()) != ARCHIVE_OK) {
        throw IoError("Cannot write archive " + archivePath.string() + ": " + ErrorText(a));
    }
    for (const Member& member : members) AddMember(a, member);
    if (archive_write_close(a) != ARCHIVE_OK) {
        throw IoError("Cannot write archive " + archivePath.string() + ": " + ErrorText(a));
    }
    out.Commit(true);
}

namespace {

std::unique_ptr<archive, ReaderDeleter> OpenReader(const Path& archivePath, PatchArchiveKind kind,
                                                   const std::string& password) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive* a = reader.get();
    if (kind == PatchArchiveKind::Zip) {
        archive_read_support_format_zip(a);
        if (!password.empty()) archive_read_add_passphrase(a, password.c_str());
    } else {
        archive_read_support_format_tar(a);
        if (kind == PatchArchiveKind::TarGz) archive_read_support_filter_gzip(a);
    }
    if (archive_read_open_filename(a, archivePath.c_str(), ChunkSize) != ARCHIVE_OK) {
        int error = archive_errno(a);
        if (error == ENOENT || error == EACCES || error == EISDIR) {
            ThrowIoError("Cannot open archive", archivePath.string(), error);
        }
        throw FormatError("Cannot read archive " + archivePath.string() + ": " + ErrorText(a));
    }
    return reader;
}

// The next entry's header; nullptr at the end.
archive_entry* NextEntry(archive* a, const Path& archivePath) {
    archive_entry* entry = nullptr;
    int result = archive_read_next_header(a, &entry);
    if (result == ARCHIVE_EOF) return nullptr;
    if (result < ARCHIVE_WARN) throw FormatError("Damaged archive " + archivePath.string() + ": " + ErrorText(a));
    return entry;
}

}  // namespace

void ArchiveTool::Extract(const Path& destinationFolder, const Path& archivePath, PatchArchiveKind kind,
                          const std::string& password) {
    Extract(destinationFolder, archivePath, kind, password, ExtractOptions{});
}

void ArchiveTool::Extract(const Path& destinationFolder, const Path& archivePath, PatchArchiveKind kind,
                          const std::string& password, const ExtractOptions& options) {
    if (!IsKnown(kind)) return;
    Utf8Names utf8;
    auto reader = OpenReader(archivePath, kind, password);
    archive* a = reader.get();
    Path root = WithoutTrailingSeparator(destinationFolder);
    try {
        fs::create_directories(root);
    } catch (const fs::filesystem_error& e) {
        throw IoError(e.what());
    }

    std::vector<std::string> parts;
    int64_t budget = options.MaxBytes;
    for (int64_t begun = 0;; ++begun) {
        if (options.BeforeEntry && !options.BeforeEntry(begun)) break;
        archive_entry* entry = NextEntry(a, archivePath);
        if (!entry) break;
        const std::string name = CheckedName(a, entry, archivePath, kind, options, parts);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            // Zip folder entries are skipped unless asked for: folders come from the file names.
            if (kind != PatchArchiveKind::Zip || options.ZipFolderEntries) MakeFolders(root, parts, parts.size(), name);
        } else {
            const Path file = MakeFolders(root, parts, parts.size() - 1, name) / parts.back();
            ExtractFile(a, entry, file, name, options.FlushEachFile, budget);
            if (options.FileWritten) options.FileWritten(file);
        }
    }
}

ArchiveTool::Contents ArchiveTool::Survey(const Path& archivePath, PatchArchiveKind kind, const ExtractOptions& options) {
    Contents contents;
    if (!IsKnown(kind)) return contents;
    Utf8Names utf8;
    auto reader = OpenReader(archivePath, kind, {});
    std::vector<std::string> parts;
    while (archive_entry* entry = NextEntry(reader.get(), archivePath)) {
        CheckedName(reader.get(), entry, archivePath, kind, options, parts);
        ++contents.Entries;
        const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (__builtin_add_overflow(contents.Bytes, std::max<int64_t>(size, 0), &contents.Bytes)) {
            contents.Bytes = INT64_MAX;
        }
    }
    return contents;
}

void ArchiveTool::RequireRoom(const Path& folder, const Contents& contents) {
    struct statvfs disk;
    if (::statvfs(folder.c_str(), &disk) != 0) return;
    const long double room = static_cast<long double>(disk.f_bavail) * disk.f_frsize;
    const long double needed = static_cast<long double>(contents.Bytes) +
                               static_cast<long double>(contents.Entries) * BlockAllowance + SpaceMargin;
    if (needed > room) {
        throw DiskFullError("The archive declares " + std::to_string(contents.Bytes) + " bytes in " +
                            std::to_string(contents.Entries) + " entries; " +
                            std::to_string(static_cast<uint64_t>(room)) + " bytes are free in " + folder.string());
    }
}

}  // namespace launchercore
