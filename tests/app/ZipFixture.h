#pragma once
// Zip archives written entry by entry with the archive library, so that tests can make the
// hostile names and links that our own packer never writes.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace apptest {

struct ZipEntry {
    enum class Kind { File, Folder, Link };
    std::string Name;
    std::string Content;  // the target, for a link
    Kind Type = Kind::File;
    int Mode = 0644;
};

inline void WriteZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    std::filesystem::create_directories(file.parent_path());
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.Name.c_str());
        if (e.Type == ZipEntry::Kind::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.Type == ZipEntry::Kind::Link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.Content.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.Mode);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.Content.size()));
        }
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (e.Type == ZipEntry::Kind::File && !e.Content.empty()) {
            archive_write_data(a, e.Content.data(), e.Content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Replaces every occurrence of `from` in the file by `to` (of the same length); answers how many.
inline int ReplaceBytes(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string bytes = testsupport::ReadFile(file);
    int count = 0;
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()), ++count)
        bytes.replace(at, from.size(), to);
    testsupport::WriteFile(file, bytes);
    return count;
}

// A zip whose entries each hold `actual` zero bytes but declare `declared` in every header, as a
// hostile packer would. `actual` should be a count that no other header field holds.
inline void WriteZipDeclaring(const std::filesystem::path& file, const std::vector<std::string>& names, uint32_t actual,
                              uint32_t declared) {
    std::vector<ZipEntry> entries;
    for (const std::string& name : names) entries.push_back({name, std::string(actual, '\0')});
    WriteZip(file, entries);
    auto le32 = [](uint32_t value) {
        std::string bytes;
        for (int i = 0; i < 4; ++i, value >>= 8) bytes += static_cast<char>(value & 0xFF);
        return bytes;
    };
    ASSERT_GE(ReplaceBytes(file, le32(actual), le32(declared)), static_cast<int>(2 * names.size()));
}

}  // namespace apptest
