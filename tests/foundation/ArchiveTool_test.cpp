/*
 * Tests packing, surveying and extracting archives of the three kinds, from plain round trips to
 * passwords, limits, damaged files and entries that must be refused, and also the kind names and
 * the stream copy. Ordinary archives are made by ArchiveTool itself. The ones it would not write
 * come from WriteRawArchive, which drives libarchive directly, or from a good zip whose bytes are
 * edited afterwards. Tree turns a folder into a map, so that one comparison covers a whole
 * extraction. Each archive test works in a temporary folder of its own and shares no state with
 * the others.
 */
#include "launchercore/foundation/ArchiveTool.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/PatchArchiveKind.h"
#include "launchercore/foundation/StreamUtil.h"
#include "launchercore/foundation/TarTool.h"
#include "launchercore/foundation/ZipTool.h"
#include "tests/app/ZipFixture.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// The kinds the looping tests go through; one left out here is not covered by them.
constexpr PatchArchiveKind AllKinds[] = {PatchArchiveKind::Zip, PatchArchiveKind::Tar,
                                         PatchArchiveKind::TarGz};

// The text also ends up in file names, so the tar of a loop is "patch.Tar", and later lines rely
// on that spelling.
std::string KindName(PatchArchiveKind kind) {
    return std::string(PatchArchiveKindName(kind));
}

// Every file below a folder (links included) by relative path, with its content.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders themselves are not recorded, so equal maps say nothing about empty folders; the
        // round trip test checks those separately.
        if (!entry.is_directory())
            files[entry.path().lexically_relative(folder).string()] = ReadFile(entry.path());
    }
    return files;
}

// Builds the sample tree, with one file for each case that matters: no content, a deep path, a
// large body, names outside ASCII and an executable. The empty folder is there to show that
// archives leave it out.
fs::path MakeSourceTree(const fs::path& root) {
    WriteFile(root / "top.txt", "top");
    WriteFile(root / "empty.bin", "");
    WriteFile(root / "nested" / "deeper" / "deepest" / "file.txt", "deep");
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, so the size is no multiple of the 512-byte blocks that
    // a tar pads its files to.
    WriteFile(root / "nested" / "big.bin", RandomBytes(3 * 1024 * 1024 + 17, 42));
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the 'e' would be read as part of it.
    WriteFile(root /
                  "Gr\xC3\xBC\xC3\x9F"
                  "e" /
                  "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt",
              "utf-8 name");
    WriteFile(root / "bin" / "tool", "#!/bin/sh\n");
    ::chmod((root / "bin" / "tool").c_str(), 0755);
    fs::create_directories(root / "empty-folder");
    return root;
}

// One entry of a hand-made archive.
struct RawEntry {
    std::string Name;
    std::string Data;
    // The file type as libarchive knows it. A hard link keeps AE_IFREG and is marked by HardLink
    // instead.
    mode_t Type = AE_IFREG;
    std::string LinkTarget;  // symbolic link target, or hard link target when HardLink
    bool HardLink = false;
    mode_t Perm = 0644;
};

// Writes entries exactly as given, which our own writer never would.
void WriteRawArchive(const fs::path& file, PatchArchiveKind kind, const std::vector<RawEntry>& entries) {
    // The order of calls is set by libarchive: format and filter before the file is opened, then
    // for each entry its header before its data, and the close before the free.
    archive* a = archive_write_new();
    if (kind == PatchArchiveKind::Zip) {
        archive_write_set_format_zip(a);
    } else {
        // Restricted pax writes plain tar headers and adds extended ones only for entries that do
        // not fit them.
        archive_write_set_format_pax_restricted(a);
        if (kind == PatchArchiveKind::TarGz) archive_write_add_filter_gzip(a);
    }
    // A fatal assertion returns from the function it stands in, so this helper has to return void;
    // the calling test itself goes on.
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const RawEntry& raw : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, raw.Name.c_str());
        archive_entry_set_filetype(entry, raw.Type);
        archive_entry_set_perm(entry, raw.Perm);
        if (raw.HardLink) archive_entry_set_hardlink(entry, raw.LinkTarget.c_str());
        if (raw.Type == AE_IFLNK) archive_entry_set_symlink(entry, raw.LinkTarget.c_str());
        // The size is part of the header, which is written before the data, so it has to be known
        // here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(raw.Data.size()));
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << raw.Name << ": " << archive_error_string(a);
        if (!raw.Data.empty()) archive_write_data(a, raw.Data.data(), raw.Data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Whether every entry of a zip is encrypted (false when none is).
std::vector<bool> ZipEntriesEncrypted(const fs::path& file) {
    // One flag per entry in the order of the archive, so comparing the result with a list also
    // checks the number of entries.
    std::vector<bool> result;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_open_filename(a, file.c_str(), 65536);
    archive_entry* entry;
    // Reads headers only, so no password is needed. The loop ends in the same way at the end of
    // the archive and at an error, so a damaged file gives a shorter list.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
        result.push_back(archive_entry_is_encrypted(entry));
    archive_read_free(a);
    return result;
}

// What this thread has written through write calls so far.
int64_t BytesWrittenByThisThread() {
    // Linux keeps these counters per thread. The "wchar:" line counts the bytes handed to write
    // calls, whether or not they have reached the disk.
    std::ifstream io("/proc/thread-self/io");
    // The file holds pairs such as "wchar: 1234", so reading alternates between a key and its
    // number.
    for (std::string key; io >> key;) {
        int64_t value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    // The file could not be opened or has no such line.
    return -1;
}

// The command goes through the shell, so callers must quote their paths. The result is 0 when the
// command succeeded.
int RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

}  // namespace

TEST(ArchiveTool, RoundTripsEveryKind) {
    TempDir dir;
    fs::path source = MakeSourceTree(dir / "source");
    auto expected = Tree(source);
    for (PatchArchiveKind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        fs::path archive = dir / ("patch." + KindName(kind));
        fs::path dest = dir / ("out-" + KindName(kind));
        ArchiveTool::Compress(source, archive, kind);
        ArchiveTool::Extract(dest, archive, kind);
        EXPECT_EQ(Tree(dest), expected);
        EXPECT_FALSE(fs::exists(dest / "empty-folder")) << "folders come only from files";
        // The mask leaves only the owner's execute bit, so the other permission bits do not affect
        // the result.
        EXPECT_EQ(fs::status(dest / "bin" / "tool").permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);

        // A trailing separator changes nothing, and the same tree gives the same bytes.
        fs::path again = dir / ("again." + KindName(kind));
        ArchiveTool::Compress(source.string() + "/", again, kind);
        // Equal bytes mean that the order of the entries and any stored times come from the tree,
        // not from the moment of packing or the way the path was written.
        EXPECT_EQ(ReadFile(again), ReadFile(archive));

        // Extracting again replaces the files in place.
        WriteFile(dest / "top.txt", "changed");
        ArchiveTool::Extract(dest, archive, kind);
        EXPECT_EQ(ReadFile(dest / "top.txt"), "top");
    }
    // The per-format entry points are the same code.
    ZipTool::CreateZip(dir / "z.zip", "", source);
    ZipTool::ExtractZip(dir / "z.zip", "", dir / "z");
    TarTool::CreateTar(dir / "t.tar.gz", source, true);
    TarTool::ExtractTarGz(dir / "t.tar.gz", dir / "t");
    EXPECT_EQ(Tree(dir / "z"), expected);
    EXPECT_EQ(Tree(dir / "t"), expected);
}

TEST(ArchiveTool, WritesTarsTheSystemTarReadsAndReplacesArchivesWhole) {
    TempDir dir;
    fs::path source = MakeSourceTree(dir / "source");
    for (PatchArchiveKind kind : {PatchArchiveKind::Tar, PatchArchiveKind::TarGz}) {
        SCOPED_TRACE(KindName(kind));
        fs::path archive = dir / ("patch." + KindName(kind));
        fs::path dest = dir / ("system-" + KindName(kind));
        fs::create_directories(dest);
        // Puts a file that is no archive under the target name, which the packing has to replace.
        WriteFile(archive, "old archive");
        ArchiveTool::Compress(source, archive, kind);
        // No gzip switch is needed: tar recognises the compression itself when it reads from a
        // file. Extraction has to succeed before comparing the trees means anything.
        ASSERT_EQ(RunQuietly("tar -xf '" + archive.string() + "' -C '" + dest.string() + "'"), 0);
        EXPECT_EQ(Tree(dest), Tree(source));
    }
    // Five names are expected: the source, and for each of the two kinds an archive and a folder,
    // 1 + 2 * 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 5)
        << "no temporary archive is left behind";

    // A failed packing leaves the previous archive as it was.
    EXPECT_THROW(ArchiveTool::Compress(dir / "missing", dir / "patch.Tar", PatchArchiveKind::Tar),
                 DirectoryNotFoundError);
    // This is the archive the loop made. Had the failed call opened its target before looking at
    // the source, the file would now be empty.
    EXPECT_TRUE(fs::file_size(dir / "patch.Tar") > 0);
}

TEST(ArchiveTool, ZipPasswordOnOffAndEmpty) {
    TempDir dir;
    WriteFile(dir / "src" / "a.txt", "alpha");
    WriteFile(dir / "src" / "sub" / "b.txt", "beta");

    ArchiveTool::Compress(dir / "src", dir / "locked.zip", PatchArchiveKind::Zip, "open sesame");
    EXPECT_EQ(ZipEntriesEncrypted(dir / "locked.zip"), (std::vector<bool>{true, true}));
    // A missing password and a wrong one end in the same kind of error.
    EXPECT_THROW(ArchiveTool::Extract(dir / "none", dir / "locked.zip", PatchArchiveKind::Zip), FormatError);
    EXPECT_THROW(ArchiveTool::Extract(dir / "wrong", dir / "locked.zip", PatchArchiveKind::Zip, "wrong"),
                 FormatError);
    EXPECT_FALSE(fs::exists(dir / "wrong" / "a.txt"));
    ArchiveTool::Extract(dir / "right", dir / "locked.zip", PatchArchiveKind::Zip, "open sesame");
    EXPECT_EQ(Tree(dir / "right"), Tree(dir / "src"));

    // The first round passes an empty password and the second none at all; both have to leave the
    // entries unencrypted.
    for (const char* password : std::vector<const char*>{"", nullptr}) {
        fs::path archive = dir / (password ? "empty.zip" : "off.zip");
        if (password) {
            ZipTool::CreateZip(archive, password, dir / "src");
        } else {
            ArchiveTool::Compress(dir / "src", archive, PatchArchiveKind::Zip);
        }
        EXPECT_EQ(ZipEntriesEncrypted(archive), (std::vector<bool>{false, false}));
        // A password given for an archive that needs none is no reason to refuse it. The stem of
        // the archive name, "empty" or "off", gives each round its own folder.
        ArchiveTool::Extract(dir / archive.stem(), archive, PatchArchiveKind::Zip, "unused");
        EXPECT_EQ(Tree(dir / archive.stem()), Tree(dir / "src"));
    }
}

TEST(ArchiveTool, HostileEntriesAreRefusedAndNothingLandsOutside) {
    TempDir dir;
    fs::path outside = dir / "outside";
    WriteFile(outside / "victim.txt", "victim");
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        std::string refused;  // the entry the error names
        // Set for the hard link and the device, which are tried with the two tar kinds only.
        bool tarOnly = false;
    };
    // The first case starts with a harmless file, so the refusal must also come after an entry has
    // gone through. In both link cases the first entry is the link and the second is the data that
    // would be written through it.
    std::vector<Case> cases = {
        {"climb with ..", {{"ok.txt", "fine"}, {"../outside/evil.txt", "evil"}}, "../outside/evil.txt"},
        {"absolute name", {{(outside / "evil.txt").string(), "evil"}}, (outside / "evil.txt").string()},
        // (the zip reader itself may already have turned the backslashes into '/')
        {"backslash climb", {{"sub\\..\\..\\outside\\evil.txt", "evil"}}, "evil.txt"},
        {"link, then a file through it",
         {{"link", "", AE_IFLNK, outside.string()}, {"link/evil.txt", "evil"}},
         "link"},
        {"hard link to a file outside",
         {{"hard", "", AE_IFREG, (outside / "victim.txt").string(), true}, {"hard", "evil"}},
         "hard",
         true},
        {"device", {{"device", "", AE_IFCHR}}, "device", true},
    };
    for (PatchArchiveKind kind : AllKinds) {
        for (const Case& c : cases) {
            if (c.tarOnly && kind == PatchArchiveKind::Zip) continue;
            SCOPED_TRACE(KindName(kind) + ": " + c.what);
            fs::path archive = dir / "hostile.archive";
            fs::path dest = dir / "dest";
            WriteRawArchive(archive, kind, c.entries);
            try {
                ArchiveTool::Extract(dest, archive, kind);
                ADD_FAILURE() << "extraction did not stop";
            } catch (const FormatError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
            }
            // Comparing the whole folder shows both a file that was added and a victim whose
            // content was changed.
            EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"victim.txt", "victim"}}));
            // A refused file may also have landed elsewhere, for example inside the destination
            // under a shortened path, so everything below the temporary folder is searched for its
            // name.
            for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
                EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();
            }
            // All cases use the same destination, so what one of them leaves there would count
            // against the next.
            fs::remove_all(dest);
        }
    }
}

// Reads a little-endian number, the byte order of the zip format, from its last byte to its first:
// the bytes 34 12 give 0x12 and then 0x1234. The cast to uint8_t keeps bytes from 0x80 up from
// being extended as negative numbers.
uint64_t NumberAt(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The inverse of NumberAt, lowest byte first: 12 in two bytes becomes 0C 00. Whatever does not fit
// the width is dropped.
std::string NumberBytes(uint64_t value, int width) {
    std::string text;
    for (int i = 0; i < width; ++i, value >>= 8) text += static_cast<char>(value & 0xFF);
    return text;
}

// The central directory of a Zip archive rewritten: its entries in reverse order, and with
// `zip64` each local header's place moved into a Zip64 extra field, as writers do past 4 GiB.
std::string RewriteCentralDirectory(const std::string& zip, bool zip64) {
    auto number = [&](size_t at, int width) { return NumberAt(zip, at, width); };
    // The end record stands behind all entries, so its signature is searched from the back. It
    // holds the size of the directory at offset 12 and its start at offset 16.
    const size_t end = zip.rfind("PK\5\6");
    const size_t directory = number(end + 16, 4);
    std::vector<std::string> entries;
    for (size_t at = directory; at < end;) {
        // A central header has 46 fixed bytes followed by the name, the extra field and the
        // comment, whose lengths stand at offsets 28, 30 and 32. With a name of 6 bytes and
        // nothing else the next header is 52 bytes on.
        const size_t length = 46 + number(at + 28, 2) + number(at + 30, 2) + number(at + 32, 2);
        std::string entry = zip.substr(at, length);
        if (zip64) {
            const size_t extraEnd = 46 + number(at + 28, 2) + number(at + 30, 2);
            // The Zip64 field goes behind any extra data already there: id 1, the length 8 and the
            // 8-byte place of the local header. That makes 2 + 2 + 8 = 12 bytes, by which the
            // extra length grows below. Offsets 30 and 42 lie in the fixed part in front of it, so
            // the insertion does not move them.
            entry.insert(extraEnd,
                         NumberBytes(1, 2) + NumberBytes(8, 2) + NumberBytes(number(at + 42, 4), 8));
            entry.replace(30, 2, NumberBytes(number(at + 30, 2) + 12, 2));
            // All ones in the 4-byte field tell a reader to take the place from the Zip64 field
            // instead.
            entry.replace(42, 4, NumberBytes(0xFFFFFFFF, 4));
        }
        // Inserting at the front is what reverses the order.
        entries.insert(entries.begin(), entry);
        at += length;
    }
    // The local headers and the data stay where they were, so the places recorded in the directory
    // still hold.
    std::string rewritten = zip.substr(0, directory);
    for (const std::string& entry : entries) rewritten += entry;
    std::string tail = zip.substr(end);
    // Only the directory's size can have changed, by 12 bytes per entry with Zip64; its start and
    // the number of entries are the same.
    tail.replace(12, 4, NumberBytes(rewritten.size() - directory, 4));
    return rewritten + tail;
}

// The Zip archive with a comment that holds an end record of its own: one naming the central
// directory from its second entry on, as if on another disk, which the archive reader passes over.
std::string WithFakeEndRecord(const std::string& zip) {
    const size_t end = zip.rfind("PK\5\6");
    const size_t first = NumberAt(zip, end + 16, 4);
    // Steps over the first central header by the same sum of lengths as above, so the archive
    // needs at least two entries.
    const size_t second = first + 46 + NumberAt(zip, first + 28, 2) + NumberAt(zip, first + 30, 2) +
                          NumberAt(zip, first + 32, 2);
    // In order: the number of this disk and of the disk with the directory, the entries on this
    // disk and in all, the size and start of the directory, and the length of the comment. A disk
    // number of 1 is what does not fit a single file.
    const std::string fake = "PK\5\6" + NumberBytes(1, 2) + NumberBytes(1, 2) + NumberBytes(1, 2) +
                             NumberBytes(1, 2) + NumberBytes(end - second, 4) + NumberBytes(second, 4) +
                             NumberBytes(0, 2);
    std::string out = zip;
    // The real end record must own the added bytes as its comment, so its length field at offset
    // 20 is set to the size of the fake, 4 + 4 * 2 + 2 * 4 + 2 = 22.
    out.replace(end + 20, 2, NumberBytes(fake.size(), 2));
    return out + fake;
}

TEST(ArchiveTool, NamesThatAreNotUtf8AreRefusedWithTheNameShown) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> names;  // as packed
        std::string bad;                 // bytes put in place of their last two, in the local and the central header
        std::string shown;               // how the refusal names the first
        bool directoryRewritten = false;  // see RewriteCentralDirectory
        bool zip64 = false;
        std::string before = {};  // in front of the archive, as in a self-extracting one
        bool fakeEnd = false;     // see WithFakeEndRecord
    };
    // FF and FE never occur in UTF-8, so each is shown as a replacement character. C3 opens a
    // two-byte letter that 28, the character '(', does not complete, so one replacement character
    // and the '(' are shown.
    const std::vector<Case> cases = {
        {"plain name", {"bad-XX.txt"}, "\xFF\xFE", "bad-\uFFFD\uFFFD.txt"},
        // A name with a non-ASCII letter is flagged as UTF-8; the archive reader gives no name
        // for a flagged one that is not.
        {"flagged as UTF-8", {"bad-\xC3\xA9.txt"}, "\xC3\x28", "bad-\uFFFD(.txt"},
        // The entry refused is the first in the data, not the first the directory lists.
        {"two flagged, the directory in reverse",
         {"a-\xC3\xA9.txt", "b-\xC3\xA9.txt"}, "\xC3\x28", "a-\uFFFD(.txt", true},
        {"two flagged, the directory in reverse and in Zip64 form",
         {"a-\xC3\xA9.txt", "b-\xC3\xA9.txt"}, "\xC3\x28", "a-\uFFFD(.txt", true, true},
        // The reader finds the archive behind other data and passes over an end record in the
        // comment that does not fit.
        {"two flagged, behind a stub",
         {"a-\xC3\xA9.txt", "b-\xC3\xA9.txt"}, "\xC3\x28", "a-\uFFFD(.txt", false, false,
         std::string(64, 'S')},
        {"two flagged, a stray end record in the comment",
         {"a-\xC3\xA9.txt", "b-\xC3\xA9.txt"}, "\xC3\x28", "a-\uFFFD(.txt", false, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "source");
        WriteFile(dir / "source" / "ok.txt", "fine");
        for (const std::string& name : c.names) WriteFile(dir / "source" / name, "content");
        ArchiveTool::Compress(dir / "source", dir / "bad.zip", PatchArchiveKind::Zip);
        std::string bytes = ReadFile(dir / "bad.zip");
        for (const std::string& name : c.names) {
            // The two bytes before ".txt" are replaced: in "bad-XX.txt" 10 - 6 = 4 is the first X.
            // The new bytes are as many as the old, so no offset in the archive moves. The name no
            // longer matches afterwards, so searching on from the same place finds the next copy.
            for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at))
                bytes.replace(at + name.size() - 6, 2, c.bad);
        }
        if (c.directoryRewritten) bytes = RewriteCentralDirectory(bytes, c.zip64);
        if (c.fakeEnd) bytes = WithFakeEndRecord(bytes);
        // The stub is put in front without adjusting the offsets stored in the archive, so with it
        // each of them falls 64 bytes short of the real place in the file.
        WriteFile(dir / "bad.zip", c.before + bytes);
        try {
            ArchiveTool::Extract(dir / "dest", dir / "bad.zip", PatchArchiveKind::Zip);
            ADD_FAILURE() << "extraction did not stop";
        } catch (const ArchiveEntryRefusedError& e) {
            EXPECT_EQ(std::string(e.what()), "Archive entry refused (name is not valid UTF-8): " + c.shown);
        }
        try {
            // The survey has to refuse the same entry with the same words as the extraction, so a
            // caller learns of it before unpacking.
            ArchiveTool::Survey(dir / "bad.zip", PatchArchiveKind::Zip, {});
            ADD_FAILURE() << "the survey passed it";
        } catch (const ArchiveEntryRefusedError& e) {
            EXPECT_EQ(std::string(e.what()), "Archive entry refused (name is not valid UTF-8): " + c.shown);
        }
        EXPECT_FALSE(fs::exists(dir / "dest" / "bad-"));
    }
}

// An entry that inflates past the size it declares is stopped there, not when its data ends:
// a package of a few kilobytes must not fill the disk.
TEST(ArchiveTool, NoFileGrowsPastItsDeclaredSize) {
    TempDir dir;
    const uint32_t actual = 20000003;
    // The entry inflates to 20000003 bytes but declares only 1000.
    apptest::WriteZipDeclaring(dir / "bomb.zip", {"small.bin"}, actual, 1000);
    ASSERT_LT(fs::file_size(dir / "bomb.zip"), 100000u);
    const int64_t before = BytesWrittenByThisThread();
    try {
        ArchiveTool::Extract(dir / "dest", dir / "bomb.zip", PatchArchiveKind::Zip);
        ADD_FAILURE() << "extraction did not stop";
    } catch (const ArchiveEntryRefusedError& e) {
        EXPECT_NE(std::string(e.what()).find("small.bin"), std::string::npos) << e.what();
    }
    // 1 << 20 is 1 MiB, about a twentieth of the real content and still ample room for the
    // declared 1000 bytes. The written bytes are counted because a file that was filled and then
    // deleted would pass the check below.
    EXPECT_LT(BytesWrittenByThisThread() - before, 1 << 20);
    EXPECT_FALSE(fs::exists(dir / "dest" / "small.bin"));

    // The whole is capped as well: no more than the caller allows in all.
    WriteRawArchive(dir / "two.zip", PatchArchiveKind::Zip, {{"a.bin", std::string(600, 'a')}, {"b.bin", std::string(600, 'b')}});
    ArchiveTool::ExtractOptions options;
    // The first file of 600 bytes fits into 1000, the second would bring the total to 1200. Only
    // the second is checked as absent.
    options.MaxBytes = 1000;
    EXPECT_THROW(ArchiveTool::Extract(dir / "capped", dir / "two.zip", PatchArchiveKind::Zip, {}, options),
                 ArchiveEntryRefusedError);
    EXPECT_FALSE(fs::exists(dir / "capped" / "b.bin"));
    // Exactly the total of both files: reaching the limit is allowed, only passing it is refused.
    options.MaxBytes = 1200;
    ArchiveTool::Extract(dir / "capped", dir / "two.zip", PatchArchiveKind::Zip, {}, options);
    EXPECT_EQ(ReadFile(dir / "capped" / "b.bin"), std::string(600, 'b'));
}

TEST(ArchiveTool, ReplacesLinksInTheDestinationAndDropsSpecialModeBits) {
    TempDir dir;
    fs::path outside = dir / "outside";
    WriteFile(outside / "victim.txt", "victim");
    // A scratch extraction (no flush per file) is as confined as any other.
    for (auto [kind, flush] : {std::pair{PatchArchiveKind::Zip, true}, {PatchArchiveKind::Tar, true},
                               {PatchArchiveKind::TarGz, true}, {PatchArchiveKind::Zip, false},
                               {PatchArchiveKind::TarGz, false}}) {
        SCOPED_TRACE(KindName(kind) + (flush ? "" : ", scratch"));
        fs::path archive = dir / "a.archive";
        fs::path dest = dir / "dest";
        // The first two names meet links prepared below. The mode 06755 is 0755 with the
        // set-user-ID and set-group-ID bits on top.
        WriteRawArchive(archive, kind,
                        {{"victim.txt", "from archive"},
                         {"sub/x.txt", "x"},
                         {"setuid", "s", AE_IFREG, "", false, 06755}});
        fs::create_directories(dest);
        // One link stands where a file belongs and one where a folder belongs, both leading
        // outside. Following the first would overwrite the victim, following the second would put
        // x.txt next to it.
        fs::create_symlink(outside / "victim.txt", dest / "victim.txt");
        fs::create_directory_symlink(outside, dest / "sub");

        ArchiveTool::ExtractOptions options;
        options.FlushEachFile = flush;
        ArchiveTool::Extract(dest, archive, kind, {}, options);
        EXPECT_FALSE(fs::is_symlink(dest / "victim.txt"));
        EXPECT_EQ(ReadFile(dest / "victim.txt"), "from archive");
        EXPECT_FALSE(fs::is_symlink(dest / "sub"));
        EXPECT_EQ(ReadFile(dest / "sub" / "x.txt"), "x");
        EXPECT_EQ(Tree(outside), (std::map<std::string, std::string>{{"victim.txt", "victim"}}));
        struct stat st {};
        ::stat((dest / "setuid").c_str(), &st);
        // The mask 07777 takes in the special bits as well, so 0755 means that both were dropped
        // and the ordinary permissions kept.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_EQ(Tree(dest).size(), 3u) << "no temporary file is left";
        fs::remove_all(dest);
    }
}

TEST(ArchiveTool, DamagedMissingAndUnknownKinds) {
    TempDir dir;
    WriteFile(dir / "src" / "a.bin", RandomBytes(100000, 42));
    for (PatchArchiveKind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        WriteFile(dir / "garbage", "this is not an archive of any kind, just text padding it out");
        EXPECT_THROW(ArchiveTool::Extract(dir / "out", dir / "garbage", kind), FormatError);
        EXPECT_THROW(ArchiveTool::Extract(dir / "out", dir / "missing", kind), FileNotFoundError);

        ArchiveTool::Compress(dir / "src", dir / "whole", kind);
        std::string bytes = ReadFile(dir / "whole");
        // Half the length ends inside the data of the only entry, since random bytes hardly
        // compress. A zip also loses its central directory, which stands at the end.
        WriteFile(dir / "truncated", bytes.substr(0, bytes.size() / 2));
        EXPECT_THROW(ArchiveTool::Extract(dir / "out", dir / "truncated", kind), FormatError);
    }

    // One past TarGz, the highest number in use. For such a kind both calls return without an
    // error and create nothing; "whole" is a sound archive from the loop, so the kind alone is
    // what stops the extraction.
    auto unknown = static_cast<PatchArchiveKind>(3);
    ArchiveTool::Compress(dir / "src", dir / "unknown", unknown);
    EXPECT_FALSE(fs::exists(dir / "unknown"));
    ArchiveTool::Extract(dir / "untouched", dir / "whole", unknown);
    EXPECT_FALSE(fs::exists(dir / "untouched"));
}

TEST(PatchArchiveKind, NamesAndNumbers) {
    for (PatchArchiveKind kind : AllKinds) EXPECT_EQ(ParsePatchArchiveKind(PatchArchiveKindName(kind)), kind);
    // The numbers are pinned as well as the names, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(PatchArchiveKind::Zip), 0);
    EXPECT_EQ(static_cast<int>(PatchArchiveKind::Tar), 1);
    EXPECT_EQ(static_cast<int>(PatchArchiveKind::TarGz), 2);
    EXPECT_EQ(PatchArchiveKindName(PatchArchiveKind::TarGz), "TarGz");
    // Letter case counts when parsing, and an unknown name gives no value instead of a default.
    EXPECT_FALSE(ParsePatchArchiveKind("zip").has_value());
    EXPECT_FALSE(ParsePatchArchiveKind("").has_value());
    // In the other direction a number without a name gives an empty text, not an error.
    EXPECT_TRUE(PatchArchiveKindName(static_cast<PatchArchiveKind>(7)).empty());
}

TEST(StreamUtil, CopiesEverythingAcrossBufferBoundaries) {
    // Nothing, a single byte, exactly one buffer, where the last read is a full one, and three
    // buffers with 5 bytes left over for a short last read.
    for (size_t size : {size_t{0}, size_t{1}, StreamUtil::BufferSize, StreamUtil::BufferSize * 3 + 5}) {
        std::string bytes = RandomBytes(size, 42);
        std::istringstream in(bytes);
        std::ostringstream out;
        StreamUtil::Copy(in, out);
        EXPECT_EQ(out.str(), bytes) << size;
    }
}

TEST(ArchiveTool, SurveyTopFolderAndExtractionOptions) {
    TempDir dir;
    const fs::path archive = dir / "package.zip";
    WriteRawArchive(archive, PatchArchiveKind::Zip,
                    {{"Edition/", "", AE_IFDIR, "", false, 0755},
                     {"Edition/a.txt", "a"},
                     {"Edition/Sub/b.txt", "bb"},
                     {"Edition/Sub/c.txt", "ccc"}});
    ArchiveTool::ExtractOptions options;
    options.TopFolder = "Edition";
    const auto contents = ArchiveTool::Survey(archive, PatchArchiveKind::Zip, options);
    // The folder counts as an entry, so there are four; the bytes are those of the three files, 1
    // + 2 + 3 = 6.
    EXPECT_EQ(contents.Entries, 4);
    EXPECT_EQ(contents.Bytes, 6);

    // Stops before the fourth entry and reports each file written.
    std::vector<int64_t> begun;
    std::vector<fs::path> written;
    options.ZipFolderEntries = true;
    // Called ahead of each entry with the number already handled. At 3 it answers false, which
    // ends the extraction quietly, without an exception.
    options.BeforeEntry = [&](int64_t count) {
        begun.push_back(count);
        return count < 3;
    };
    options.FileWritten = [&](const fs::path& file) { written.push_back(file); };
    ArchiveTool::Extract(dir / "root", archive, PatchArchiveKind::Zip, {}, options);
    EXPECT_EQ(begun, (std::vector<int64_t>{0, 1, 2, 3}));
    // Three entries were handled but two files are reported: the first entry is the folder, which
    // is not announced as a file.
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "root" / "Edition" / "a.txt", dir / "root" / "Edition" / "Sub" / "b.txt"}));
    EXPECT_FALSE(fs::exists(dir / "root" / "Edition" / "Sub" / "c.txt"));

    // Anything outside the top folder is refused by the survey, before a byte is written.
    for (const std::vector<RawEntry>& entries : std::vector<std::vector<RawEntry>>{
             {{"Edition/a.txt", "a"}, {"Other/planted.txt", "x"}},
             {{"Edition/a.txt", "a"}, {"version.dat", "x"}},
             {{"Edition", "a file where the folder belongs"}},
             {{"Edition/a.txt", "a"}, {"Edition/../escape.txt", "x"}}}) {
        // The entry to be refused is the last of its list. In the final one the name starts with
        // the top folder but climbs out of it again, so comparing the beginning of the name would
        // not be enough.
        SCOPED_TRACE(entries.back().Name);
        WriteRawArchive(archive, PatchArchiveKind::Zip, entries);
        EXPECT_THROW(ArchiveTool::Survey(archive, PatchArchiveKind::Zip, options), ArchiveEntryRefusedError);
    }
}
