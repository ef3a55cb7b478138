// ctest-labels: threaded
// Package extraction on a pool thread: confinement to the edition folder, modes, progress,
// cancellation and failures, none of which leaves a half-extracted edition behind.
#include "launchercore/app/ZipExtractJob.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "platform/UniqueFd.h"
#include "tests/app/ZipFixture.h"
#include "tests/support/TempDir.h"

using namespace launchercore;
using apptest::WriteZip;
using apptest::ZipEntry;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

class ZipExtractJobTest : public ::testing::Test {
protected:
    // Runs the job on the pool and waits for it; no staging folder outlives it.
    std::shared_ptr<ZipExtractJob> Extract() {
        auto job = ZipExtractJob::Create(archive, edition, "version.dat");
        job->Start();
        EXPECT_TRUE(job->WaitFor(std::chrono::seconds(30)));
        EXPECT_TRUE(job->IsDone());
        EXPECT_EQ(job->Progress(), 1.0f);
        EXPECT_EQ(Staging(), std::vector<fs::path>{});
        return job;
    }
    // The staging folders beside the edition folder.
    std::vector<fs::path> Staging() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root, error)) {
            if (entry.path().filename().string().starts_with(".Edition.install-")) found.push_back(entry.path());
        }
        return found;
    }
    static std::string Failure(const ZipExtractJob& job) { return job.Failure() ? job.Failure()->Text : ""; }
    int Mode(const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
        return static_cast<int>(st.st_mode & 07777);
    }

    testsupport::TempDir dir{"zipjob"};
    fs::path archive = dir / "package.zip";
    fs::path root = dir / "root";
    fs::path edition = root / "Edition";
};

}  // namespace

TEST_F(ZipExtractJobTest, ExtractsFilesAndFoldersReplacingWhatIsThere) {
    WriteFile(edition / "data.txt", "old content");
    WriteZip(archive, {{"Edition/", "", ZipEntry::Kind::Folder},
                       {"Edition/Empty/", "", ZipEntry::Kind::Folder},
                       {"Edition/data.txt", "new content"},
                       {"Edition/Deep/Down/file.bin", "deep"}});
    auto job = Extract();
    EXPECT_EQ(job->Failure(), std::nullopt);
    EXPECT_EQ(ReadFile(edition / "data.txt"), "new content");
    EXPECT_EQ(ReadFile(edition / "Deep" / "Down" / "file.bin"), "deep");
    EXPECT_TRUE(fs::is_directory(edition / "Empty"));
}

TEST_F(ZipExtractJobTest, ModesAreKeptWithin0755) {
    WriteZip(archive, {{"Edition/run", "#!/bin/sh\n", ZipEntry::Kind::File, 0755},
                       {"Edition/setuid", "x", ZipEntry::Kind::File, 06777},
                       {"Edition/plain", "x", ZipEntry::Kind::File, 0644}});
    Extract();
    EXPECT_EQ(Mode(edition / "run"), 0755);
    EXPECT_EQ(Mode(edition / "setuid"), 0755);
    EXPECT_EQ(Mode(edition / "plain"), 0644);
}

// A package may write only below its own edition's folder: one entry anywhere else (the other
// edition, the launcher's root, outside the root) refuses it whole, before anything is written.
TEST_F(ZipExtractJobTest, APackageWithAnyEntryOutsideTheEditionFolderIsRefusedWhole) {
    WriteFile(root / "Other" / "game.txt", "the other edition's");
    struct Case {
        ZipEntry Entry;
        fs::path Outside;  // where a careless extraction would write, below dir
    };
    const std::vector<Case> hostile = {
        {{"Other/game.txt", "planted in the other edition"}, "root/Other/game.txt"},
        {{"Other/version.dat", "planted"}, "root/Other/version.dat"},
        {{"version.dat", "in the root"}, "root/version.dat"},
        {{"./launcher.txt", "in the root"}, "root/launcher.txt"},
        {{"Edition", "a file where the edition folder belongs"}, "root/Edition"},
        {{"../x", "climbs"}, "x"},
        {{(dir / "abs").string(), "absolute"}, "abs"},
        {{"..\\y", "climbs with a backslash"}, "y"},
        {{"C:z", "drive"}, "root/C:z"},
        {{"Edition/../../w", "climbs later"}, "w"},
        {{"Edition/link", (dir / "target").string(), ZipEntry::Kind::Link}, "root/Edition/link"},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.Entry.Name);
        // The hostile entry comes last, after files that would be fine on their own.
        WriteZip(archive, {{"Edition/", "", ZipEntry::Kind::Folder}, {"Edition/run", "ok"}, {"Edition/version.dat", "1.0"}, c.Entry});
        auto job = Extract();
        ASSERT_TRUE(job->Failure());
        EXPECT_EQ(job->Failure()->Kind, FailureCause::Refused);
        EXPECT_NE(Failure(*job).find("Archive entry refused"), std::string::npos) << Failure(*job);
        EXPECT_FALSE(fs::exists(fs::symlink_status(edition)));
        if (c.Outside != "root/Other/game.txt") {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.Outside)));
        }
        EXPECT_EQ(ReadFile(root / "Other" / "game.txt"), "the other edition's");
    }

    // Names that stay inside, however they are spelled, are extracted.
    WriteZip(archive, {{"./Edition/inside.txt", "a ./ name stays inside"}, {"Edition\\back.txt", "a backslash is a separator"}});
    auto job = Extract();
    EXPECT_EQ(Failure(*job), "");
    EXPECT_EQ(ReadFile(edition / "inside.txt"), "a ./ name stays inside");
    EXPECT_EQ(ReadFile(edition / "back.txt"), "a backslash is a separator");
}

TEST_F(ZipExtractJobTest, AnExistingLinkInTheDestinationIsReplacedNotFollowed) {
    fs::create_directories(edition);
    WriteFile(dir / "outside.txt", "keep");
    fs::create_symlink(dir / "outside.txt", edition / "file.txt");
    fs::create_directory_symlink(dir.Path(), edition / "Sub");
    WriteZip(archive, {{"Edition/file.txt", "new"}, {"Edition/Sub/outside.txt", "through a folder link"}});
    Extract();
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "keep");
    EXPECT_EQ(ReadFile(edition / "file.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(edition / "Sub"));
    EXPECT_EQ(ReadFile(edition / "Sub" / "outside.txt"), "through a folder link");
}

// Into an existing edition folder the installed-version file arrives after everything else, so
// that an install cut short never leaves it beside a partial edition.
TEST_F(ZipExtractJobTest, IntoAnExistingEditionFolderTheVersionFileArrivesLast) {
    WriteFile(edition / "Logs" / "update.log", "earlier\n");
    // The version file amid the others in the package, files and folders on either side.
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 10; ++i) entries.push_back({"Edition/file" + std::to_string(i), "x"});
    entries.push_back({"Edition/version.dat", "1.0"});
    for (int i = 0; i < 10; ++i) entries.push_back({"Edition/Folder" + std::to_string(i) + "/file", "x"});
    WriteZip(archive, entries);
    platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.Get(), edition.c_str(), IN_MOVED_TO | IN_CREATE), 0);

    auto job = Extract();
    EXPECT_EQ(job->Failure(), std::nullopt);
    std::vector<std::string> arrived;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch.Get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) arrived.push_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ASSERT_EQ(arrived.size(), entries.size());
    EXPECT_EQ(arrived.back(), "version.dat");
    EXPECT_EQ(ReadFile(edition / "Logs" / "update.log"), "earlier\n");
}

// A package that fails part-way leaves the edition folder exactly as it was: nothing of it,
// and above all no installed-version file, so it never looks installed.
TEST_F(ZipExtractJobTest, AFailureLeavesTheEditionFolderAsItWas) {
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    WriteZip(archive, {{"Edition/version.dat", "1.0"}, {"Edition/a.bin", noise}, {"Edition/b.bin", noise}});
    const std::string whole = ReadFile(archive);
    std::string badCrc = whole;
    badCrc[badCrc.find("PK\1\2") - 5000] ^= 0x55;  // inside the last entry's data
    struct Case {
        std::string Name;
        std::function<void()> Make;
        FailureCause Kind;
    };
    const std::vector<Case> cases = {
        {"truncated", [&] { WriteFile(archive, whole.substr(0, whole.size() / 2)); }, FailureCause::Damaged},
        {"not a zip", [&] { WriteFile(archive, "this is not an archive"); }, FailureCause::Damaged},
        {"missing", [&] { fs::remove(archive); }, FailureCause::Other},
        {"bad CRC in the last entry", [&] { WriteFile(archive, badCrc); }, FailureCause::Damaged},
        {"a file where a folder must go",
         [&] { WriteZip(archive, {{"Edition/version.dat", "1.0"}, {"Edition/x", "file"}, {"Edition/x/y", "below it"}}); },
         FailureCause::Refused},
        {"an entry larger than it declares",
         [&] { apptest::WriteZipDeclaring(archive, {"Edition/version.dat", "Edition/data.bin"}, 4000037, 1000); },
         FailureCause::Refused},
    };
    for (const bool existing : {false, true}) {
        fs::remove_all(root);
        // An edition folder from an earlier failed install: its log stays, nothing is added.
        if (existing) WriteFile(edition / "Logs" / "update.log", "earlier\n");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name + (existing ? ", into an existing folder" : ""));
            c.Make();
            auto job = Extract();
            ASSERT_TRUE(job->Failure());
            EXPECT_EQ(job->Failure()->Kind, c.Kind) << Failure(*job);
            EXPECT_FALSE(Failure(*job).empty());
            if (existing) {
                EXPECT_EQ(ReadFile(edition / "Logs" / "update.log"), "earlier\n");
                EXPECT_EQ(std::distance(fs::directory_iterator(edition), fs::directory_iterator()), 1);
            } else {
                EXPECT_FALSE(fs::exists(edition));
            }
        }
    }
}

// The declared size of the whole package is checked against the free space before anything is
// written.
TEST_F(ZipExtractJobTest, APackageLargerThanTheFreeSpaceIsRefusedBeforeItIsExtracted) {
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(dir.Path().c_str(), &disk), 0);
    const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    std::vector<std::string> names{"Edition/version.dat"};
    for (uint64_t declared = 0; declared <= room; declared += 0xFFFFFF00u) names.push_back("Edition/part" + std::to_string(names.size()));
    apptest::WriteZipDeclaring(archive, names, 100003, 0xFFFFFF00u);
    auto job = Extract();
    ASSERT_TRUE(job->Failure());
    EXPECT_EQ(job->Failure()->Kind, FailureCause::NoSpace) << Failure(*job);
    EXPECT_FALSE(fs::exists(edition));
}

TEST_F(ZipExtractJobTest, AnEmptyArchiveEndsAtOnceComplete) {
    WriteZip(archive, {});
    auto job = Extract();
    EXPECT_EQ(job->Failure(), std::nullopt);
}

// The progress a card shows counts the entries begun: with four entries 0, 25, 50 and 75 percent
// before them, and 100 once done.
TEST_F(ZipExtractJobTest, ProgressCountsTheEntriesBegun) {
    WriteZip(archive, {{"Edition/", "", ZipEntry::Kind::Folder}, {"Edition/a", "a"}, {"Edition/Sub/b", "b"}, {"Edition/version.dat", "1.0"}});
    auto job = ZipExtractJob::Create(archive, edition, "version.dat");
    std::vector<float> seen;
    job->SetEntryObserver([&](int64_t begun) {
        if (begun < 4) seen.push_back(job->Progress());
    });
    EXPECT_EQ(job->Progress(), 0.0f);
    job->Run();
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    EXPECT_TRUE(job->IsDone());
    EXPECT_EQ(job->Progress(), 1.0f);
    EXPECT_EQ(ReadFile(edition / "version.dat"), "1.0");
}

// Cancelled (the launcher quits), the job stops before its next entry and leaves the edition
// folder as it found it.
TEST_F(ZipExtractJobTest, ACancelledJobStopsBeforeItsNextEntryAndLeavesNothing) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 6; ++i) entries.push_back({"Edition/file" + std::to_string(i), std::string(1000, 'x')});
    entries.push_back({"Edition/version.dat", "1.0"});
    WriteZip(archive, entries);

    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "into an existing edition folder" : "into a new edition folder");
        if (existing) WriteFile(edition / "user.txt", "the user's");
        auto job = ZipExtractJob::Create(archive, edition, "version.dat");
        std::vector<int64_t> begun;
        job->SetEntryObserver([&](int64_t count) {
            begun.push_back(count);
            if (count == 2) job->Cancel();
        });
        job->Start();
        ASSERT_TRUE(job->WaitFor(std::chrono::seconds(30)));
        EXPECT_EQ(begun, (std::vector<int64_t>{0, 1, 2}));
        EXPECT_TRUE(job->IsDone());
        EXPECT_EQ(Failure(*job), "");
        EXPECT_EQ(Staging(), std::vector<fs::path>{});
        if (existing) {
            EXPECT_EQ(std::distance(fs::directory_iterator(edition), fs::directory_iterator()), 1);
            EXPECT_EQ(ReadFile(edition / "user.txt"), "the user's");
        } else {
            EXPECT_FALSE(fs::exists(edition));
        }
    }

    // Cancelled before it starts: nothing is begun.
    auto early = ZipExtractJob::Create(archive, edition, "version.dat");
    early->Cancel();
    early->Run();
    EXPECT_TRUE(early->IsDone());
    EXPECT_FALSE(fs::exists(edition / "file0"));
}

// A crash mid-extraction leaves only the staging folder; the next start removes it, unless an
// extraction still holds it.
TEST_F(ZipExtractJobTest, AbandonedStagingFoldersAreRemovedButNotOneInUse) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 4; ++i) entries.push_back({"Edition/file" + std::to_string(i), "x"});
    WriteZip(archive, entries);
    WriteFile(root / ".Edition.install-abc123" / "Edition" / "version.dat", "left by a crash");
    WriteFile(root / ".Other.install-abc123" / "Other" / "keep", "another edition's");
    auto job = ZipExtractJob::Create(archive, edition);
    bool removedWhileRunning = false;
    job->SetEntryObserver([&](int64_t begun) {
        if (begun != 2) return;
        ZipExtractJob::RemoveAbandoned(edition);
        removedWhileRunning = !fs::exists(root / ".Edition.install-abc123") && Staging().size() == 1;
    });
    job->Run();
    EXPECT_TRUE(removedWhileRunning);
    EXPECT_EQ(Failure(*job), "");
    EXPECT_EQ(ReadFile(edition / "file3"), "x");
    EXPECT_EQ(Staging(), std::vector<fs::path>{});
    EXPECT_EQ(ReadFile(root / ".Other.install-abc123" / "Other" / "keep"), "another edition's");
}
