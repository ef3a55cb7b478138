// ctest-labels: threaded
// Package extraction on a pool thread: confinement, modes, cancellation and failures.
#include "launchercore/app/ZipExtractJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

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
    // Runs the job on the pool and waits for it.
    std::shared_ptr<ZipExtractJob> Extract() {
        auto job = ZipExtractJob::Create(archive, destination);
        job->Start();
        EXPECT_TRUE(job->WaitFor(std::chrono::seconds(30)));
        EXPECT_TRUE(job->IsDone());
        EXPECT_EQ(job->Progress(), 1.0f);
        return job;
    }
    int Mode(const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
        return static_cast<int>(st.st_mode & 07777);
    }

    testsupport::TempDir dir{"zipjob"};
    fs::path archive = dir / "package.zip";
    fs::path destination = dir / "root";
};

}  // namespace

TEST_F(ZipExtractJobTest, ExtractsFilesAndFoldersReplacingWhatIsThere) {
    WriteFile(destination / "Edition" / "data.txt", "old content");
    WriteZip(archive, {{"Edition/", "", ZipEntry::Kind::Folder},
                       {"Edition/Empty/", "", ZipEntry::Kind::Folder},
                       {"Edition/data.txt", "new content"},
                       {"Edition/Deep/Down/file.bin", "deep"}});
    auto job = Extract();
    EXPECT_EQ(job->Failure(), std::nullopt);
    EXPECT_EQ(ReadFile(destination / "Edition" / "data.txt"), "new content");
    EXPECT_EQ(ReadFile(destination / "Edition" / "Deep" / "Down" / "file.bin"), "deep");
    EXPECT_TRUE(fs::is_directory(destination / "Edition" / "Empty"));
}

TEST_F(ZipExtractJobTest, ModesAreKeptWithin0755) {
    WriteZip(archive, {{"Edition/run", "#!/bin/sh\n", ZipEntry::Kind::File, 0755},
                       {"Edition/setuid", "x", ZipEntry::Kind::File, 06777},
                       {"Edition/plain", "x", ZipEntry::Kind::File, 0644}});
    Extract();
    EXPECT_EQ(Mode(destination / "Edition" / "run"), 0755);
    EXPECT_EQ(Mode(destination / "Edition" / "setuid"), 0755);
    EXPECT_EQ(Mode(destination / "Edition" / "plain"), 0644);
}

TEST_F(ZipExtractJobTest, EntriesThatWouldLeaveTheDestinationOrAreLinksAreSkipped) {
    struct Case {
        ZipEntry Entry;
        fs::path Outside;  // where a careless extraction would write, below dir
    };
    const std::vector<Case> hostile = {
        {{"../x", "climbs"}, "x"},
        {{(dir / "abs").string(), "absolute"}, "abs"},
        {{"..\\y", "climbs with a backslash"}, "y"},
        {{"C:z", "drive"}, "root/C:z"},
        {{"Edition/../../w", "climbs later"}, "w"},
        {{"Edition/link", (dir / "target").string(), ZipEntry::Kind::Link}, "root/Edition/link"},
    };
    std::vector<ZipEntry> entries;
    for (const auto& c : hostile) entries.push_back(c.Entry);
    entries.push_back({"./Edition/inside.txt", "a ./ name stays inside"});
    entries.push_back({"Edition\\back.txt", "a backslash is a separator"});
    WriteZip(archive, entries);

    auto job = Extract();
    EXPECT_EQ(job->Failure(), std::nullopt);
    for (const auto& c : hostile) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.Outside))) << c.Entry.Name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "target")));
    EXPECT_EQ(ReadFile(destination / "Edition" / "inside.txt"), "a ./ name stays inside");
    EXPECT_EQ(ReadFile(destination / "Edition" / "back.txt"), "a backslash is a separator");
}

TEST_F(ZipExtractJobTest, AnExistingLinkInTheDestinationIsReplacedNotFollowed) {
    fs::create_directories(destination / "Edition");
    WriteFile(dir / "outside.txt", "keep");
    fs::create_symlink(dir / "outside.txt", destination / "Edition" / "file.txt");
    fs::create_directory_symlink(dir.Path(), destination / "Edition" / "Sub");
    WriteZip(archive, {{"Edition/file.txt", "new"}, {"Edition/Sub/outside.txt", "through a folder link"}});
    Extract();
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "keep");
    EXPECT_EQ(ReadFile(destination / "Edition" / "file.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(destination / "Edition" / "Sub"));
    EXPECT_EQ(ReadFile(destination / "Edition" / "Sub" / "outside.txt"), "through a folder link");
}

TEST_F(ZipExtractJobTest, DamagedArchivesEndWithTheirFailure) {
    WriteZip(archive, {{"Edition/a.bin", std::string(200000, 'a')}, {"Edition/b.bin", std::string(200000, 'b')}});
    const std::string whole = ReadFile(archive);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"not a zip", "this is not an archive"},
    };
    for (const auto& [name, bytes] : cases) {
        WriteFile(archive, bytes);
        auto job = Extract();
        ASSERT_TRUE(job->Failure().has_value()) << name;
        EXPECT_FALSE(job->Failure()->empty()) << name;
    }
    fs::remove(archive);
    auto missing = Extract();
    EXPECT_TRUE(missing->Failure().has_value());
}

TEST_F(ZipExtractJobTest, AnEmptyArchiveEndsAtOnceComplete) {
    WriteZip(archive, {});
    auto job = Extract();
    EXPECT_EQ(job->Failure(), std::nullopt);
}

TEST_F(ZipExtractJobTest, CancelRemovesOnlyTheFolderTheJobCreated) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 400; ++i) entries.push_back({"Edition/file" + std::to_string(i), std::string(1000, 'x')});
    WriteZip(archive, entries);
    // The root and a folder of its own exist before; the edition folder does not.
    WriteFile(destination / "keep.txt", "keep");

    // Cancelled before it starts: nothing is written, nothing removed.
    auto early = ZipExtractJob::Create(archive, destination);
    early->Cancel();
    early->Run();
    EXPECT_TRUE(early->IsDone());
    EXPECT_FALSE(fs::exists(destination / "Edition"));

    auto job = ZipExtractJob::Create(archive, destination);
    job->Start();
    while (!fs::exists(destination / "Edition" / "file3") && !job->IsDone()) std::this_thread::yield();
    job->Cancel();
    ASSERT_TRUE(job->WaitFor(std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(destination / "Edition"));
    EXPECT_EQ(ReadFile(destination / "keep.txt"), "keep");

    // A folder that existed before the job is never removed.
    fs::create_directories(destination / "Edition");
    WriteFile(destination / "Edition" / "user.txt", "the user's");
    auto again = ZipExtractJob::Create(archive, destination);
    again->Start();
    while (!fs::exists(destination / "Edition" / "file3") && !again->IsDone()) std::this_thread::yield();
    again->Cancel();
    ASSERT_TRUE(again->WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(ReadFile(destination / "Edition" / "user.txt"), "the user's");
}
