// ctest-labels: server threaded
// What an edition shows when its package, its patches or its installation are not as expected,
// and what quitting in the middle of an install leaves behind.
#include <gtest/gtest.h>

#include <set>

#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/ZipExtractJob.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/app/EditionFixture.h"
#include "tests/app/ZipFixture.h"

using namespace apptest;

namespace {

size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

}  // namespace

// A package that cannot be fetched, is offered without TLS, or cannot be unpacked leaves the
// edition not installed with the failure in plain words (its detail in the logs); Install then
// starts again, and succeeds once the package is there.
TEST_F(EditionTest, AFailedPackageLeavesTheEditionNotInstalledAndInstallCanStartAgain) {
    Publish();
    auto plain = std::make_unique<testsupport::NginxServer>(testsupport::NginxOptions{.Root = PatchOutput()});
    struct Case {
        std::string PackageBaseUrl;
        std::string_view FailureKey;
        std::string DetailHas;
    };
    const std::vector<Case> cases = {
        {server->BaseUrl() + "missing/", EditionTexts::ServerRefused, "404"},
        {server->BaseUrl() + "truncated/", EditionTexts::Damaged, "Installing the edition package failed"},
        {plain->BaseUrl() + "package/", EditionTexts::InsecureAddress, "without TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.PackageBaseUrl);
        auto edition = MakeController();
        edition->PackageBaseUrl = c.PackageBaseUrl;
        engine::Player::RunFrame();
        edition->Install();
        ASSERT_TRUE(FramesUntil([&] { return edition->Model.State() != EditionState::Installing; }));
        EXPECT_EQ(edition->Model.State(), EditionState::NotInstalled);
        EXPECT_EQ(edition->Model.FailureKey(), c.FailureKey);
        EXPECT_EQ(edition->Model.PackageProgress.State(), ProgressState::Failed);
        EXPECT_EQ(CountContaining(Lines(InstallLogFile()), c.DetailHas), 1u);
        EXPECT_FALSE(fs::exists(EditionFolder() / "version.dat"));
        EXPECT_FALSE(fs::exists(dir / "Common" / "CorvessaTavrin.desktop"));
        engine::Scene::DestroyAll();
    }
    EXPECT_TRUE(plain->RequestedUris().empty()) << "nothing is fetched without TLS";
    EXPECT_FALSE(fs::exists(dir / "cache" / "Tavrin.package.zip"));

    // The package is there again: Install starts afresh and the edition is installed.
    auto edition = MakeController("missing");
    engine::Player::RunFrame();
    edition->Install();
    ASSERT_TRUE(FramesUntil([&] { return edition->Model.State() == EditionState::NotInstalled; }));
    fs::copy(PatchOutput() / "package", PatchOutput() / "missing");
    edition->Install();
    EXPECT_EQ(edition->Model.FailureKey(), "");
    ASSERT_TRUE(FramesUntil([&] { return edition->Model.State() != EditionState::Installing; }));
    ASSERT_TRUE(FramesUntilDecided(*edition));
    EXPECT_EQ(edition->Model.State(), EditionState::UpdateAvailable);
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.0")), std::vector<std::string>{});
}

// Packages that must not be installed, or that break off: the card says why in the user's
// words, the install log keeps the detail, and after a restart neither edition looks installed.
TEST_F(EditionTest, APackageThatCannotBeInstalledShowsWhyAndIsNotInstalledAfterARestart) {
    Publish();
    const fs::path good = PatchOutput() / "package" / "package.zip";
    const std::string version = ReadFile(Stored("1.0") / "version.dat");
    auto serve = [&](const std::string& folder) {
        fs::create_directories(PatchOutput() / folder);
        return PatchOutput() / folder / "package.zip";
    };
    struct Case {
        std::string Folder;
        std::string_view Shown;  // the card's message
        std::string LogDetail;   // in the install log
    };
    const std::vector<Case> cases = {
        {"planted", EditionTexts::PackageRefused, "Archive entry refused (outside CorvessaTavrin/): CorvessaQuenly/"},
        {"rootfile", EditionTexts::PackageRefused, "Archive entry refused (outside CorvessaTavrin/): version.dat"},
        {"crc", EditionTexts::Damaged, "ZIP bad CRC"},
        {"bomb", EditionTexts::PackageRefused, "more data than its declared size"},
        {"badname", EditionTexts::PackageRefused, "(name is not valid UTF-8): CorvessaTavrin/Data/bad-\uFFFD(.txt"},
        {"huge", EditionTexts::NoSpace, "bytes are free in"},
    };
    // A Quenly package that also plants the other edition's files, and one that writes the root.
    WriteZip(serve("planted"), {{"CorvessaTavrin/Corvessa", Executable("1.0"), ZipEntry::Kind::File, 0755},
                                {"CorvessaTavrin/version.dat", version},
                                {"CorvessaQuenly/Corvessa", "#!/bin/sh\n", ZipEntry::Kind::File, 0755},
                                {"CorvessaQuenly/version.dat", version}});
    WriteZip(serve("rootfile"), {{"CorvessaTavrin/version.dat", version}, {"version.dat", version}});
    // The published package with one byte of its last file's data changed: the installed-version
    // file is already out when the damage shows.
    std::string damaged = ReadFile(good);
    damaged[damaged.find("PK\1\2") - 1000] ^= 0x55;
    WriteFile(serve("crc"), damaged);
    WriteZipDeclaring(serve("bomb"), {"CorvessaTavrin/version.dat", "CorvessaTavrin/Data/small.bin"}, 4000037, 1000);
    // A name flagged as UTF-8 that is not.
    fs::create_directories(dir / "badname");
    fs::copy(Stored("1.0"), dir / "badname" / Folder, fs::copy_options::recursive);
    WriteFile(dir / "badname" / Folder / "Data" / "bad-\xC3\xA9.txt", "x");
    ArchiveTool::Compress(dir / "badname", serve("badname"), PatchArchiveKind::Zip);
    ASSERT_EQ(ReplaceBytes(serve("badname"), "bad-\xC3\xA9", "bad-\xC3\x28"), 2);
    std::vector<std::string> parts{"CorvessaTavrin/version.dat"};
    for (int i = 0; i < 1000; ++i) parts.push_back("CorvessaTavrin/Data/part" + std::to_string(i));  // 4 TiB declared
    WriteZipDeclaring(serve("huge"), parts, 10007, 0xFFFFFF00u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        auto edition = InstallFrom(c.Folder);
        const ProgressModel& p = edition->Model.PackageProgress;
        EXPECT_EQ(p.State(), ProgressState::Failed);
        EXPECT_EQ(edition->Model.State(), EditionState::NotInstalled);
        EXPECT_EQ(edition->Model.FailureKey(), c.Shown);
        const auto log = Lines(InstallLogFile());
        EXPECT_EQ(CountContaining(log, c.LogDetail), 1u) << (log.empty() ? "" : log.back());
        engine::Scene::DestroyAll();

        // The next start: neither edition is installed, and nothing of the package is left.
        auto again = MakeController(c.Folder);
        auto other = AddEditionController(server->BaseUrl(), c.Folder);
        other->EditionName = "Quenly";
        engine::Player::RunFrame();
        EXPECT_EQ(states, std::vector<EditionState>{EditionState::NotInstalled});
        EXPECT_EQ(other->Model.State(), EditionState::NotInstalled);
        std::set<std::string> inRoot;
        for (const auto& entry : fs::directory_iterator(root)) inRoot.insert(entry.path().filename().string());
        EXPECT_EQ(inRoot, (std::set<std::string>{"data", "launcher.txt", Folder}));
        EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(EditionFolder()), fs::directory_iterator()),
                  std::set<fs::path>{EditionFolder() / "Logs"});
        engine::Scene::DestroyAll();
        fs::remove_all(EditionFolder());
    }
}

// A launcher that ended in the middle of an extraction left its staging folder; the next start
// removes it, and the edition is not installed.
TEST_F(EditionTest, TheNextStartRemovesWhatACrashedInstallLeft) {
    Publish();
    fs::create_directories(root / ".CorvessaTavrin.install-x1Y2z3");
    fs::copy(Stored("1.0"), root / ".CorvessaTavrin.install-x1Y2z3" / Folder, fs::copy_options::recursive);
    auto edition = MakeController();
    engine::Player::RunFrame();
    EXPECT_EQ(states, std::vector<EditionState>{EditionState::NotInstalled});
    EXPECT_FALSE(fs::exists(root / ".CorvessaTavrin.install-x1Y2z3"));
}


// A failed update leaves the installed version as it was, offered for play, another update
// and uninstall.
TEST_F(EditionTest, AnArchiveWithTheWrongHashFailsTheUpdateAndChangesNoFile) {
    Publish();
    // The patch list names another SHA-1 for the archive.
    const fs::path list = PatchOutput() / "patchlist.txt";
    WriteFile(list, WithWrongArchiveHash(ReadFile(list)));
    InstallCopy("1.0");

    auto edition = MakeController();
    ASSERT_TRUE(FramesUntilDecided(*edition));
    ASSERT_EQ(edition->Model.State(), EditionState::UpdateAvailable);
    edition->StartUpdate();
    const ProgressModel& u = edition->Model.UpdateProgress;
    ASSERT_TRUE(FramesUntil([&] { return edition->Model.State() == EditionState::Updating; }));
    ASSERT_TRUE(FramesUntil([&] { return edition->Model.State() != EditionState::Updating; }));
    EXPECT_EQ(u.State(), ProgressState::Failed);
    EXPECT_FALSE(u.Title.empty());
    EXPECT_EQ(edition->Model.State(), EditionState::UpdateAvailable);
    EXPECT_EQ(edition->Model.FailureKey(), EditionTexts::UpdateDamaged);
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.0")), std::vector<std::string>{});
    EXPECT_EQ(edition->InstalledVersion(), "1.0");
    const auto log = Lines(InstallLogFile());
    EXPECT_EQ(CountContaining(log, u.Title.Resolve() + ": " + u.Detail.Resolve()), 1u);
    // The worker ends; a new click tries again.
    EXPECT_TRUE(FramesUntil([&] { return !edition->UpdateRunning(); }, std::chrono::seconds(10)));
    edition->StartUpdate();
    EXPECT_TRUE(FramesUntil([&] { return edition->Model.State() == EditionState::Updating; }));
}

// An installed-version file that holds no version, whether it cannot be deciphered or holds
// something else, offers a new install (and Uninstall) instead of a Play that cannot work.
TEST_F(EditionTest, AnInstalledVersionFileWithoutAVersionOffersANewInstall) {
    Publish();
    InstallCopy("1.0");
    for (const std::string& content : {std::string("garbage that is no cipher text\r\n"),
                                       StringCipher::Encrypt("not a version", DeploymentConfig::Current().PassPhrase) + "\r\n"}) {
        SCOPED_TRACE(content);
        WriteFile(EditionFolder() / "version.dat", content);
        auto edition = MakeController();
        ASSERT_TRUE(FramesUntilDecided(*edition));
        EXPECT_EQ(states, std::vector<EditionState>{EditionState::NotInstalled});
        EXPECT_EQ(edition->Model.FailureKey(), EditionTexts::VersionUnreadable);
        EXPECT_EQ(edition->InstalledVersion(), std::nullopt);
        EXPECT_FALSE(edition->NeedsInstall()) << "something is there to uninstall";
        EXPECT_EQ(Requests("patchlist.txt"), 0u);
        engine::Scene::DestroyAll();
    }
}

// A patch list that cannot be fetched leaves the edition playable and says that updates could
// not be checked; one that holds no patch line offers no update.
TEST_F(EditionTest, APatchListThatCannotBeFetchedOrReadStartsReady) {
    Publish();
    InstallCopy("1.0");
    struct Case {
        std::string List;
        std::string_view FailureKey;
    };
    for (const Case& c : {Case{"absent.txt", EditionTexts::UpdateCheckFailed}, Case{"garbage.txt", {}}}) {
        SCOPED_TRACE(c.List);
        WriteFile(PatchOutput() / "garbage.txt", "<html>this is not a patch list</html>\n");
        auto edition = MakeController();
        edition->PatchListUrl = server->BaseUrl() + c.List;
        ASSERT_TRUE(FramesUntilDecided(*edition));
        EXPECT_EQ(states, (std::vector<EditionState>{EditionState::Initial, EditionState::Ready}));
        EXPECT_EQ(edition->Model.FailureKey(), c.FailureKey);
        engine::Scene::DestroyAll();
    }
}

TEST_F(EditionTest, QuittingDuringExtractionRemovesTheNewFolderAndTheRootStays) {
    Publish();
    // A package of many files, so that the extraction is still running when the launcher quits.
    std::vector<ZipEntry> entries{{std::string(Folder) + "/", "", ZipEntry::Kind::Folder}};
    for (int i = 0; i < 3000; ++i) entries.push_back({std::string(Folder) + "/f" + std::to_string(i), std::string(4096, 'x')});
    WriteZip(PatchOutput() / "big" / "package.zip", entries);
    auto edition = MakeController("big");
    engine::Player::RunFrame();
    edition->Install();
    ASSERT_TRUE(FramesUntil([&] { return edition->Model.PackageProgress.State() != ProgressState::Downloading; }));
    ASSERT_EQ(edition->Model.PackageProgress.State(), ProgressState::Extracting);
    auto job = edition->ExtractJob();
    ASSERT_TRUE(job);
    ASSERT_FALSE(job->IsDone());

    // The controller is hidden, as after a sign-out: the quit still reaches it.
    edition->GetGameObject()->SetActive(false);
    engine::Player::Shutdown();
    EXPECT_TRUE(job->IsDone());
    EXPECT_FALSE(fs::exists(EditionFolder()));
    EXPECT_FALSE(fs::exists(dir / "cache" / "Tavrin.package.zip"));
    EXPECT_EQ(ReadFile(root / "launcher.txt"), "the launcher's own file");
    EXPECT_TRUE(fs::is_directory(root / "data"));
}

TEST_F(EditionTest, UninstallDuringAnInstallStopsItFirstAndRefusesAFolderOutsideTheRoot) {
    Publish();
    auto edition = MakeController();
    engine::Player::RunFrame();
    edition->Install();
    ASSERT_TRUE(FramesUntil([&] { return edition->Model.PackageProgress.Value > 0; }));
    edition->Uninstall();
    EXPECT_FALSE(edition->InstallRunning());
    EXPECT_EQ(edition->Model.State(), EditionState::NotInstalled);
    for (int i = 0; i < 20; ++i) engine::Player::RunFrame();
    EXPECT_FALSE(fs::exists(EditionFolder()));
    EXPECT_EQ(edition->Model.State(), EditionState::NotInstalled);

    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../Launcher")}) {
        edition->Config()->EditionFolderName = name;
        EXPECT_THROW(edition->Uninstall(), InvalidOperationError) << name;
    }
    EXPECT_TRUE(fs::exists(root / "launcher.txt"));
}
