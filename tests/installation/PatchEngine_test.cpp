// ctest-labels: server threaded
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "engine/Debug.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/installation/PatchBackup.h"
#include "launchercore/installation/PatchFileOps.h"
#include "launchercore/installation/ResumableDownloader.h"
#include "tests/installation/PatchServerFixture.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestWorld.h"

using namespace patchtest;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Name of the edition's folder under the root. Manifest entries and the paths in notices begin
// with it.
const std::string Edition = "CorvessaTavrin";

// Version 1.0 and three later versions with every kind of change: deltas, small whole files,
// removed files, new files (one executable), and files that sort after the version file.
std::map<std::string, Tree> Versions() {
    // The three large files are the ones that later versions change in part, so their patches
    // travel as deltas; the short text files are replaced whole.
    const std::string game = RandomBytes(200000, 1);
    const std::string level = RandomBytes(100000, 2);
    const std::string big = RandomBytes(80000, 4);
    Tree v10 = {
        {"bin/game", {game, fs::perms(0755)}},
        {"data/level.dat", {level}},
        {"data/old.txt", {"old file"}},
        {"data/gone.bin", {RandomBytes(1000, 3)}},
        {"readme.txt", {"readme 1.0"}},
        {"zz/after.txt", {"after 1.0"}},
        {"zz/big.bin", {big}},
    };
    Tree v11 = v10;
    // Ten bytes are overwritten with ten others, so the length stays 200000 and nothing after them
    // moves.
    v11["bin/game"].Content.replace(1000, 10, "version1.1");
    Tree v12 = v10;
    // The insertion shifts the 150000 bytes behind it by 15, so the delta has to find old content
    // at new offsets.
    v12["bin/game"].Content.insert(50000, "inserted in 1.2");
    v12["data/level.dat"].Content.replace(90000, 5000, RandomBytes(5000, 5));
    v12.erase("data/old.txt");
    v12["readme.txt"] = {"readme 1.2"};
    v12["bin/tool.sh"] = {"#!/bin/sh\necho tool\n", fs::perms(0755)};
    v12["zz/after.txt"] = {"after 1.2"};
    v12["zz/big.bin"].Content.replace(0, 100, RandomBytes(100, 6));
    // Built on 1.2 and not on 1.0, so the step 1.2 -> 1.3 holds just one changed file, one removed
    // file and one new file, besides the version file.
    Tree v13 = v12;
    // The opposite of the insertion: 3000 bytes drop out of the 200015, which leaves 197015.
    v13["bin/game"].Content.erase(120000, 3000);
    v13.erase("data/gone.bin");
    v13["data/extra/new.dat"] = {RandomBytes(3000, 7), fs::perms(0600)};
    return {{"1.0", v10}, {"1.1", v11}, {"1.2", v12}, {"1.3", v13}};
}

}  // namespace

// Gives each test its own server, installation and engine under one temporary folder. A test
// writes a patch list, installs a version, calls engine.Run() and then compares the tree on disk
// and the recorded notices. The tests change install.Config after the engine was built and expect
// the next run to follow it.
class PatchEngineTest : public ::testing::Test {
protected:
    // The recorder is attached before a test runs the engine, so it sees a run from its first
    // notice. Choosing the installed version and the patch list is left to the test.
    void SetUp() override {
        server = StartPatchServer(world, dir / "server", *install.Config);
        for (const auto& [version, tree] : Versions()) builder.AddVersion(version, tree);
        recorder.Attach(engine.Callbacks);
    }
    void InstallVersion(const std::string& version) { WriteTree(install.EditionFolder(), builder.Version(version)); }

    // The three patches of the main scenario, each in another archive kind.
    std::vector<std::string> StandardList() {
        // BuildPatch puts the package and its manifest in the server folder and returns the line
        // for the patch list. No patch leads on from 1.1, so an engine that took the first match
        // for 1.0 would end there and not at 1.3.
        return {builder.BuildPatch("1.0", "1.1", PatchArchiveKind::Zip),
                builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Tar),
                builder.BuildPatch("1.2", "1.3", PatchArchiveKind::TarGz)};
    }

    // After the clean-up that deletes in the background has ended.
    void ExpectNoLeftovers() {
        // The wait must come first: while the background deletion runs, the discard folder may
        // still exist and the walk below could meet entries that vanish under it.
        engine.FinishCleanup();
        const InstallConfig& config = *install.Config;
        EXPECT_FALSE(fs::exists(config.DownloadFolder));
        EXPECT_FALSE(fs::exists(config.BackupFolder));
        EXPECT_FALSE(fs::exists(PatchBackup(config.RootFolder, config.BackupFolder).DiscardFolder()));
        for (const auto& entry : fs::recursive_directory_iterator(config.RootFolder)) {
            std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.ends_with(PatchFileOps::TempSuffix) || name.ends_with(PatchEngine::LockedFileSuffix))
                << entry.path();
        }
    }

    // Compares whole URIs from the access log, so the argument needs its leading slash. Zero
    // proves that a file was not requested.
    int Requests(const std::string& uri) const {
        auto uris = server->RequestedUris();
        return static_cast<int>(std::count(uris.begin(), uris.end(), uri));
    }

    // Declared first because the builder and the installation take their paths from it. Members
    // are built in this order and destroyed in reverse, so the folder outlives what works inside
    // it.
    testsupport::TempDir dir{"patch-engine"};
    std::unique_ptr<testsupport::NginxServer> server;
    PatchServerBuilder builder{dir / "server", dir / "work", Edition};
    Installation install{dir / "root"};
    PatchEngine engine{*install.Config};
    Recorder recorder;
    testsupport::TestWorld world;
};

// Follows one complete run over two patches and checks the resulting tree, the requests the server
// saw and the order of the notices.
TEST_F(PatchEngineTest, TakesTheFurthestPatchesAndEndsWithTheNewestTreeByteForByte) {
    builder.WriteList(StandardList());
    InstallVersion("1.0");

    engine.Run();

    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.3"));
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.3");
    ExpectNoLeftovers();
    EXPECT_FALSE(engine.RestartFlag);
    // 1.0 -> 1.2 -> 1.3; the package 1.0 -> 1.1 is never fetched.
    PatchInfo skipped(VersionNumber::Parse("1.0"), VersionNumber::Parse("1.1"));
    EXPECT_EQ(Requests("/" + skipped.ArchiveName()), 0);

    // The notices of the run, in order.
    const auto& notices = recorder.Notices;
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0], "OperationStarted " + Text(PatchTexts::RunStarted));
    EXPECT_EQ(notices[1], "OverallRange 0 4");
    EXPECT_EQ(notices.back(), "OperationFinished " + Text(PatchTexts::RunFinished));
    // Statuses show paths relative to the root, a removed file without its marker.
    EXPECT_EQ(recorder.Only("Status " + Text(PatchTexts::DeletedTitle)),
              (std::vector<std::string>{"Status Removed | /CorvessaTavrin/data/old.txt removed",
                                        "Status Removed | /CorvessaTavrin/data/gone.bin removed"}));
    // Matches the .delta entries in the file list below: three in 1.0 -> 1.2 and one in 1.2 ->
    // 1.3.
    EXPECT_EQ(recorder.Only("Status " + Text(PatchTexts::VerifiedTitle)).size(), 4u);
    EXPECT_EQ(recorder.Only("OverallAdvance").size(), 4u);
    // Two patches are applied, and each has two files on the server, its manifest and its archive.
    EXPECT_EQ(recorder.Only("DownloadCompleted").size(), 4u);
    EXPECT_FALSE(recorder.Only("DownloadProgress").empty());
    const std::vector<std::string> files = {
        // 1.0 -> 1.2: deletions first, then sorted, the version file last
        "/CorvessaTavrin/data/old.txt.deleted", "/CorvessaTavrin/bin/game.delta", "/CorvessaTavrin/bin/tool.sh",
        "/CorvessaTavrin/data/level.dat.delta", "/CorvessaTavrin/readme.txt", "/CorvessaTavrin/zz/after.txt",
        "/CorvessaTavrin/zz/big.bin.delta", "/CorvessaTavrin/version.dat",
        // 1.2 -> 1.3
        "/CorvessaTavrin/data/gone.bin.deleted", "/CorvessaTavrin/bin/game.delta", "/CorvessaTavrin/data/extra/new.dat",
        "/CorvessaTavrin/version.dat"};
    std::vector<std::string> started, finished, boundaries;
    for (const auto& n : notices) {
        // rfind with position 0 tests for a prefix. "FileStarted " has 12 characters and
        // "FileFinished " 13, so what is left is the path alone.
        if (n.rfind("FileStarted ", 0) == 0) started.push_back(n.substr(12));
        if (n.rfind("FileFinished ", 0) == 0) finished.push_back(n.substr(13));
        if (n.rfind("File", 0) == 0) boundaries.push_back(n.substr(0, n.find(' ')));
    }
    EXPECT_EQ(started, files);
    EXPECT_EQ(finished, files);
    // Even places must be starts and odd ones finishes, so a file is finished before the next
    // begins. The two lists above could both be right while the notices overlapped.
    for (size_t i = 0; i < boundaries.size(); ++i) EXPECT_EQ(boundaries[i], i % 2 ? "FileFinished" : "FileStarted");
    // Overall progress: version read, list fetched, patches applied, cleaned up.
    auto at = [&](const std::string& notice, size_t from = 0) {
        // Finds the first notice equal to the text at or after `from`, and gives notices.size()
        // when there is none.
        return std::find(notices.begin() + static_cast<long>(from), notices.end(), notice) - notices.begin();
    };
    // The advances are identical texts, so each search starts one past the previous hit; otherwise
    // it would find the same one again.
    size_t firstAdvance = static_cast<size_t>(at("OverallAdvance"));
    size_t secondAdvance = static_cast<size_t>(at("OverallAdvance", firstAdvance + 1));
    size_t thirdAdvance = static_cast<size_t>(at("OverallAdvance", secondAdvance + 1));
    EXPECT_LT(secondAdvance, static_cast<size_t>(at("FileStarted " + files[0])));
    EXPECT_GT(thirdAdvance, static_cast<size_t>(at("FileFinished " + files.back(), secondAdvance)));
}

TEST_F(PatchEngineTest, NewestInstallationAppliesNothingAndStillFinishes) {
    builder.WriteList(StandardList());
    InstallVersion("1.3");
    engine.Run();
    EXPECT_TRUE(recorder.Errors.empty());
    EXPECT_TRUE(recorder.Only("FileStarted").empty());
    // The range announced is 0 to 4 even when no patch applies, so the four steps must still be
    // reported for the progress to reach its end.
    EXPECT_EQ(recorder.Only("OverallAdvance").size(), 4u);
    EXPECT_EQ(recorder.Notices.back().rfind("OperationFinished ", 0), 0u);
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.3"));
    EXPECT_FALSE(engine.HasUpdate());
    // From 1.2 the list offers the step to 1.3, so the same engine must now report an update. The
    // version is read again and not remembered from the run.
    InstallVersion("1.2");
    EXPECT_TRUE(engine.HasUpdate());
}

TEST_F(PatchEngineTest, PlainTransportTheDeploymentAllowsIsWarnedOfAsForEveryUpdateTransfer) {
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Zip)});
    InstallVersion("1.0");
    // A second server without TLS over the same folder, so the list and package just built are
    // served by both. The config is pointed at this one below.
    testsupport::NginxServer plain({.Root = dir / "server"});
    world.Deploy([](DeploymentConfig& deployment) { deployment.AllowPlainTransport = true; });
    install.Config->PatchListUrl = plain.BaseUrl() + "patchlist.txt";
    install.Config->PatchBaseUrl = plain.BaseUrl();
    testsupport::TempDir logs;
    // The log file is set for the whole process and not per engine. It is turned to a file here so
    // that the lines of this run can be read back.
    engine::Debug::SetLogFile(logs / "player.log");

    engine.Run();

    // Done before the checks, so that logging has left the file before its temporary folder is
    // removed.
    engine::Debug::SetLogFile("/dev/null");
    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.2");
    // The words every update transfer uses (the installer engine's, the package download's):
    // one line for the list and one for the package, in the player log and in the install log.
    auto warnings = [](const fs::path& log) {
        std::vector<std::string> found;
        for (const std::string& line : testsupport::Lines(log))
            if (auto at = line.find("without TLS"); at != std::string::npos)
                found.push_back(line.substr(std::min(at, line.find("Fetching "))));
        // Cuts off what the log puts before the message. If a line lacks "Fetching ", find gives
        // npos, the largest value, and min falls back to the place of "without TLS", so the odd
        // line still shows up in a failed comparison.
        return found;
    };
    // The second line names the base URL alone: the package gets one warning although its manifest
    // and archive are fetched separately.
    const std::vector<std::string> expected = {
        "Fetching " + plain.BaseUrl() + "patchlist.txt without TLS, as the deployment allows",
        "Fetching " + plain.BaseUrl() + " without TLS, as the deployment allows"};
    EXPECT_EQ(warnings(logs / "player.log"), expected);
    EXPECT_EQ(warnings(install.Config->LogFile), expected);
}

TEST_F(PatchEngineTest, WrongArchiveHashIsOneErrorWithoutRetry) {
    std::string line = builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Zip);
    // Fields of a list line are parted by '>', and the archive hash follows the second one. A
    // SHA-1 hash is 20 bytes, which is 27 base64 characters without padding, so 27 letters replace
    // it and the fields behind it stay in place.
    auto hashStart = line.find('>', line.find('>') + 1) + 1;
    line.replace(hashStart, 27, std::string(27, 'A'));
    builder.WriteList({line});
    InstallVersion("1.0");

    engine.Run();

    ASSERT_EQ(recorder.Errors.size(), 1u);
    EXPECT_EQ(recorder.Notices.back().rfind("Error ", 0), 0u);
    // The archive arrived whole and fetching it again would give the same bytes, so the mismatch
    // ends the run on the first attempt. Compare the test with the damaged archive, where a
    // refused request comes first and the retries have begun.
    EXPECT_TRUE(recorder.Only("Status " + Text(PatchTexts::RetryTitle)).empty());
    EXPECT_EQ(recorder.Notices.back(), "Error " + Text(PatchTexts::FailureTitle) + " | " + Text(PatchTexts::ArchiveHashWrong));
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
}

TEST_F(PatchEngineTest, ServerDownRetriesAsConfiguredThenGivesUp) {
    builder.WriteList(StandardList());
    InstallVersion("1.0");
    // Zero is the edge case: no retry status at all, yet the same closing error as after three
    // failed retries.
    for (int retries : {3, 0}) {
        SCOPED_TRACE(retries);
        // A fresh recorder for each round, so that the notices and errors of the first round are
        // not counted in the second.
        Recorder local;
        local.Attach(engine.Callbacks);
        install.Config->DownloadRetries = static_cast<int16_t>(retries);
        // Only the package address is moved to a port where nothing listens. The list address
        // still works, so the run gets as far as the package download and fails there.
        install.Config->PatchBaseUrl = "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/";

        engine.Run();

        std::vector<std::string> expected;
        // With 3 retries the statuses end in 1, 2 and 3; with 0 the expected list stays empty.
        for (int attempt = 1; attempt <= retries; ++attempt) {
            expected.push_back("Status " + Text(PatchTexts::RetryTitle) + " | " + Text(PatchTexts::RetryDownloadFailed) +
                               std::to_string(attempt));
        }
        EXPECT_EQ(local.Only("Status " + Text(PatchTexts::RetryTitle)), expected);
        ASSERT_EQ(local.Errors.size(), 1u);
        EXPECT_EQ(local.Notices.back(),
                  "Error " + Text(PatchTexts::FailureTitle) + " | " + Text(PatchTexts::RetriesExhausted));
        EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
    }
}

// The server refuses the first archive, then serves a damaged one on every retry: what is
// reported is the damaged archive of the last attempt, not the refusal of the first.
TEST_F(PatchEngineTest, RetriesThatGetADamagedArchiveReportItAndNotTheFirstRefusal) {
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Zip)});
    InstallVersion("1.0");
    const PatchInfo patch(VersionNumber::Parse("1.0"), VersionNumber::Parse("1.2"));
    const std::string manifest = ReadFile(dir / "server" / patch.ManifestName());
    std::string damaged = ReadFile(dir / "server" / patch.ArchiveName());
    // Flips bits in one byte in the middle and keeps the length, so the download looks complete
    // and the hash is what gives the damage away.
    damaged[damaged.size() / 2] ^= 0x55;
    std::atomic<int> archiveRequests{0};
    const auto& ca = testsupport::TestCa::Instance();
    // Uses the certificate of the test CA, so the refusals and damage below come from the handlers
    // and not from a failed TLS handshake.
    testsupport::ScriptedHttpServer scripted(testsupport::TlsFiles{ca.CertFile(), ca.KeyFile()});
    scripted.Get("/" + patch.ManifestName(), [&](const httplib::Request& request, httplib::Response& response) {
        testsupport::ScriptedHttpServer::ServeWithRanges(request, response, manifest);
    });
    scripted.Get("/" + patch.ArchiveName(), [&](const httplib::Request& request, httplib::Response& response) {
        // The old value is compared, so request 1 sees 0 and gets the 503, while requests 2 and 3
        // get the damaged archive. The counter is atomic because handlers run on the server's
        // threads.
        if (archiveRequests++ == 0) {
            response.status = 503;
            return;
        }
        testsupport::ScriptedHttpServer::ServeWithRanges(request, response, damaged);
    });
    scripted.Start();
    install.Config->PatchBaseUrl = scripted.BaseUrl();
    // One first attempt and two retries make the three archive requests counted below.
    install.Config->DownloadRetries = 2;
    // The kind of the reported error, which tells the cause the launcher shows.
    std::vector<std::string> kinds;
    // This handler adds the notice to the recorder itself, because the check of the last notice
    // relies on it, and also keeps the type of the error, which the texts do not show.
    engine.Callbacks.Error.Set([&](const std::string& title, const std::string& text, const std::exception& error) {
        recorder.Add("Error " + title + " | " + text);
        // A dynamic_cast on a pointer gives null for another type, so the type is tested without
        // throwing. A refusal also keeps its HTTP status, which would tell the 503 apart.
        auto refusal = dynamic_cast<const DownloadError*>(&error);
        kinds.push_back(refusal ? "DownloadError " + std::to_string(refusal->Status())
                        : dynamic_cast<const PatchPackageError*>(&error) ? "PatchPackageError"
                                                                         : "other");
    });

    engine.Run();

    EXPECT_EQ(archiveRequests, 3);
    // The numbers belong to the retries that got the damaged archive. The 503 of the first attempt
    // adds no status of its own, so two lines are expected for three requests.
    const std::vector<std::string> retries = {
        "Status " + Text(PatchTexts::RetryTitle) + " | " + Text(PatchTexts::RetryHashMismatch) + "1",
        "Status " + Text(PatchTexts::RetryTitle) + " | " + Text(PatchTexts::RetryHashMismatch) + "2"};
    EXPECT_EQ(recorder.Only("Status " + Text(PatchTexts::RetryTitle)), retries);
    EXPECT_EQ(recorder.Notices.back(), "Error " + Text(PatchTexts::FailureTitle) + " | " + Text(PatchTexts::RetriesExhausted));
    EXPECT_EQ(kinds, std::vector<std::string>{"PatchPackageError"});
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
}

TEST_F(PatchEngineTest, CorruptDeltaRollsThePatchBack) {
    // The staged file is spoilt before it is packed, so the archive matches its hash in the list
    // and the fault shows up only when the delta is applied. By then old.txt is removed, the game
    // patched and tool.sh added, and each of these must be undone.
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::TarGz, [](const fs::path& staged, std::string&) {
        WriteFile(staged / "data/level.dat.delta", "this is not a delta file");
    })});
    InstallVersion("1.0");

    engine.Run();

    ASSERT_EQ(recorder.Errors.size(), 1u);
    EXPECT_EQ(recorder.Notices.back().rfind("Error ", 0), 0u);
    // The game was patched and a file added before the failure: the installation is 1.0 again.
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.0");
    ExpectNoLeftovers();
}

TEST_F(PatchEngineTest, ManifestMismatchRestoresDeletedAndPatchedFiles) {
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Zip, [](const fs::path&, std::string& manifest) {
        // Finds the manifest entry by the end of its path. The '>' that closes the path is
        // followed by the hash, whose 27 characters are replaced. The delta is sound, but the file
        // it makes no longer matches.
        auto at = manifest.find("zz/big.bin>");
        manifest.replace(manifest.find('>', at) + 1, 27, std::string(27, 'B'));
    })});
    InstallVersion("1.0");

    engine.Run();

    ASSERT_EQ(recorder.Errors.size(), 1u);
    // The message must name the file that failed, with its path relative to the root.
    EXPECT_NE(recorder.Errors[0].find("/CorvessaTavrin/zz/big.bin"), std::string::npos) << recorder.Errors[0];
    EXPECT_EQ(recorder.Notices.back().rfind("Error ", 0), 0u);
    // Nothing after the failing file was applied: the version file is the last one.
    EXPECT_TRUE(recorder.Only("FileStarted /CorvessaTavrin/version.dat").empty());
    // zz/big.bin is the last file before the version file, so a removal, deltas, whole files and a
    // new file were all applied and have to be taken back.
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.0");
    ExpectNoLeftovers();
}

TEST_F(PatchEngineTest, MissingManifestEntryFailsTheFile) {
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Tar, [](const fs::path&, std::string& manifest) {
        auto at = manifest.find(Edition + "/data/level.dat>");
        // Removes the entry with its line break: the length runs from `at` up to and including the
        // '\n', so no blank line is left in the manifest.
        manifest.erase(at, manifest.find('\n', at) + 1 - at);
    })});
    InstallVersion("1.0");
    engine.Run();
    ASSERT_EQ(recorder.Errors.size(), 1u);
    EXPECT_EQ(engine.ReadInstalledVersion(), "1.0");
    // bin/game sorts before data/level.dat and was already patched when the missing entry was met,
    // so its old content shows that the patch was rolled back.
    EXPECT_EQ(ReadFile(install.EditionFolder() / "bin/game"), builder.Version("1.0").at("bin/game").Content);
}

TEST_F(PatchEngineTest, CyclicPatchListEndsWithAnErrorBeforeAnyPatch) {
    // 1.0 leads to 1.2 and 1.2 back to 1.0, so following the list would not end. No FileStarted
    // may appear, which means the cycle is found while planning and before a file is touched.
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Zip),
                       builder.BuildPatch("1.2", "1.0", PatchArchiveKind::Zip)});
    InstallVersion("1.0");
    engine.Run();
    ASSERT_EQ(recorder.Errors.size(), 1u);
    EXPECT_NE(recorder.Errors[0].find("1.0"), std::string::npos);
    EXPECT_TRUE(recorder.Only("FileStarted").empty());
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
}

TEST_F(PatchEngineTest, PatchThatLeavesTheVersionUnchangedIsNotAppliedForEver) {
    // The package claims 1.0 -> 1.2 but carries no new version file.
    builder.WriteList({builder.BuildPatch("1.0", "1.2", PatchArchiveKind::Zip, [](const fs::path& staged, std::string&) {
        // Without the new version file the installation still reads as 1.0 after the patch, and
        // the list would offer 1.0 -> 1.2 again. The single start of the game's delta below shows
        // that the engine stops after one round.
        fs::remove(staged / VersionFileName);
    })});
    InstallVersion("1.0");
    engine.Run();
    ASSERT_EQ(recorder.Errors.size(), 1u);
    EXPECT_EQ(recorder.Only("FileStarted /CorvessaTavrin/bin/game.delta").size(), 1u);
}

TEST_F(PatchEngineTest, PackagesThatWriteOutsideTheEditionFolderAreRefusedUntouched) {
    // `entry` is the name written into the archive as it stands, relative or absolute; `name` just
    // labels the case in a failure.
    struct Case {
        const char* name;
        PatchArchiveKind kind;
        const char* entry;
    };
    // The dot-dot and absolute names are tried in more than one archive kind, since zip and tar
    // are written and read differently. The Backup entry has the shape of a saved original, which
    // a later restore would put over bin/game. With .delta taken off, the last name gives a target
    // that itself ends in the delete marker.
    const Case cases[] = {
        {"zip dot-dot", PatchArchiveKind::Zip, "CorvessaTavrin/../../escaped.txt"},
        {"tar dot-dot", PatchArchiveKind::Tar, "CorvessaTavrin/../../escaped.txt"},
        {"tgz dot-dot", PatchArchiveKind::TarGz, "CorvessaTavrin/../../escaped.txt"},
        {"zip absolute", PatchArchiveKind::Zip, "/tmp/escaped.txt"},
        {"tar absolute", PatchArchiveKind::Tar, "/tmp/escaped.txt"},
        {"tar other folder", PatchArchiveKind::Tar, "OtherEdition/escaped.txt"},
        {"tgz backup folder", PatchArchiveKind::TarGz, "Backup/CorvessaTavrin/bin/game"},
        {"tar name with the delete-marker suffix", PatchArchiveKind::Tar, "CorvessaTavrin/readme.deleted.delta"},
    };
    // Installed once for all cases: each must leave the tree at 1.0, so the next one starts from
    // the same state.
    InstallVersion("1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good package with one hostile entry added, built with python so any name can be written.
        std::string line = builder.BuildPatch("1.0", "1.2", c.kind);
        PatchInfo info(VersionNumber::Parse("1.0"), VersionNumber::Parse("1.2"));
        fs::path archive = dir / "server" / info.ArchiveName();
        // The script appends to a zip in place, but writes a tar anew in this mode, because
        // tarfile cannot append to a compressed archive.
        std::string mode = c.kind == PatchArchiveKind::Zip ? "zip" : c.kind == PatchArchiveKind::Tar ? "w" : "w:gz";
        // The tar branch reads the members into memory before it opens the same path for writing,
        // as opening empties the file. The size 7 is the length of 'escaped'; tarfile copies as
        // many bytes as the header states.
        WriteFile(dir / "hostile.py",
                  "import sys, tarfile, zipfile, io\n"
                  "path, mode, name = sys.argv[1], sys.argv[2], sys.argv[3]\n"
                  "if mode == 'zip':\n"
                  "    with zipfile.ZipFile(path, 'a') as z: z.writestr(name, 'escaped')\n"
                  "else:\n"
                  "    src = tarfile.open(path, 'r:*'); members = [(m, src.extractfile(m)) for m in src.getmembers()]\n"
                  "    data = [(m, f.read() if f else None) for m, f in members]; src.close()\n"
                  "    with tarfile.open(path, mode) as t:\n"
                  "        for m, d in data: t.addfile(m, io.BytesIO(d) if d is not None else None)\n"
                  "        info = tarfile.TarInfo(name); info.size = 7; t.addfile(info, io.BytesIO(b'escaped'))\n");
        Shell("/usr/bin/python3 '" + (dir / "hostile.py").string() + "' '" + archive.string() + "' " + mode + " '" +
              c.entry + "'");
        // The archive was changed after BuildPatch made its list line. Without the new hash the
        // package would be refused as damaged, and the check of entry names would not be reached.
        line.replace(line.find('>', line.find('>') + 1) + 1, 27, HashUtil::Sha1FileBase64(archive));
        builder.WriteList({line});

        // Unlike a wrong hash or a corrupt delta, which end in the Error notice, a refused package
        // makes Run itself throw.
        EXPECT_THROW(engine.Run(), Error);

        EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
        // Joined to the root, CorvessaTavrin/../../escaped.txt goes down one folder and up two,
        // which ends in dir, beside the root.
        EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
        EXPECT_FALSE(fs::exists(dir / "root" / "escaped.txt"));
        EXPECT_FALSE(fs::exists(dir / "root" / "OtherEdition"));
        EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
    }
}

TEST_F(PatchEngineTest, InterruptedPatchIsRestoredBeforeTheNextRun) {
    builder.WriteList(StandardList());
    InstallVersion("1.0");
    // What a run killed in the middle of 1.0 -> 1.2 leaves: saved originals, a patched file, a
    // removed file, a file saved but not yet replaced, a half-written temporary file and an
    // extraction folder.
    const InstallConfig& config = *install.Config;
    PatchBackup backup(config.RootFolder, config.BackupFolder);
    backup.SaveCopy(install.EditionFolder() / "bin/game");
    // Written beside the game and renamed over it, as the engine does. The saved copy may be a
    // second name of the same file, and writing in place would then change the saved original too.
    WriteFile(install.EditionFolder() / "bin/game.new", "patched");
    fs::rename(install.EditionFolder() / "bin/game.new", install.EditionFolder() / "bin/game");
    // Saved but left unreplaced, with its half-written successor put beside it below: the state of
    // a run killed between saving a file and renaming the new one over it.
    backup.SaveCopy(install.EditionFolder() / "data/level.dat");
    backup.MoveIn(install.EditionFolder() / "data/old.txt");
    WriteFile(PatchFileOps::TempPathOf(install.EditionFolder() / "data/level.dat"), "partial");
    // The path is recorded before the file is written, so that a kill between the two steps cannot
    // leave an added file that nothing knows of.
    backup.RecordAdded(install.EditionFolder() / "data/extra/new.dat");
    WriteFile(install.EditionFolder() / "data/extra/new.dat", "added");
    WriteFile(config.DownloadFolder / "1.0_1.2" / "junk", "junk");

    // The list is empty: the run only recovers and cleans up.
    builder.WriteList({});
    engine.Run();
    EXPECT_TRUE(recorder.Errors.empty());
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.0"));
    // The tree holds files and not folders, so an empty data/extra would pass the comparison above
    // and needs a check of its own.
    EXPECT_FALSE(fs::exists(install.EditionFolder() / "data/extra"));
    ExpectNoLeftovers();
}

TEST_F(PatchEngineTest, CrashAfterAPatchWasCommittedLosesNothingAndLeavesNothingAfterTheNextRun) {
    builder.WriteList(StandardList());
    // 1.3 is the newest version in the list, so the run applies no patch and what it does to the
    // leftovers can be seen alone.
    InstallVersion("1.3");
    // What a run killed after its patch was committed, before the deletion in the background
    // ended, leaves: the discarded originals in the trash (one replaced, one still a second name
    // of the installed file) and the package beside them.
    const InstallConfig& config = *install.Config;
    PatchBackup backup(config.RootFolder, config.BackupFolder);
    // Written straight to the backup path with other content, as the original of a file that has
    // since been replaced. It must not come back, because its patch was committed.
    WriteFile(backup.BackupPathOf(install.EditionFolder() / "bin/game"), "older content");
    // Here the installed file stays as it is, so the saved copy may share its data. Deleting the
    // trash must remove that second name without harming the installed file, which the tree
    // comparison checks.
    backup.SaveCopy(install.EditionFolder() / "zz/big.bin");
    backup.Discard();
    WriteFile(config.DownloadFolder / "1.2_1.3" / "junk", "junk");
    // An assertion and not an expectation, because without the package in the discard folder the
    // rest would test another situation.
    ASSERT_TRUE(PatchFileOps::MoveFolderInto(config.DownloadFolder, backup.DiscardFolder()));

    engine.Run();
    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("1.3"));
    ExpectNoLeftovers();
}

TEST_F(PatchEngineTest, FileOfARunningProgramIsMovedAsideAndAsksForARestart) {
    // A real program, running from the installation while it is patched.
    const std::string program = ReadFile("/bin/sleep");
    builder.AddVersion("2.0", {{"bin/runner", {program, fs::perms(0755)}}});
    // The added bytes go behind the end of the program, so the two versions differ while the
    // original part stays the same and a delta can be built.
    builder.AddVersion("2.1", {{"bin/runner", {program + std::string(4096, 'x'), fs::perms(0755)}}});
    builder.WriteList({builder.BuildPatch("2.0", "2.1", PatchArchiveKind::Zip)});
    InstallVersion("2.0");
    const fs::path runner = install.EditionFolder() / "bin/runner";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(runner.c_str(), "runner", "30", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child at once, without running the exit
        // handlers and test code it has copied from the parent.
        _exit(127);
    }
    // Wait until the program runs from the file.
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(child) + "/exe") != runner; ++i) usleep(10000);

    engine.Run();

    // The program has to live through the run, as its hold on the file is what is tested. waitpid
    // then collects the child so that no zombie stays behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(recorder.Errors.empty()) << recorder.Errors.front();
    EXPECT_TRUE(engine.RestartFlag);
    EXPECT_EQ(ReadTree(install.EditionFolder()), builder.Version("2.1"));
    // Also covers names ending in the locked-file suffix, so the program file that was moved aside
    // has to be gone and not merely renamed.
    ExpectNoLeftovers();
}
