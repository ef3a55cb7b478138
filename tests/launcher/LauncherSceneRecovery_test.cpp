// ctest-labels: server threaded
// An update killed inside its file step, then a new start of the launcher: before any button is
// pressed the edition is exactly one released version, the card shows that version's state, and
// the desktop shortcut starts it. Where what the update left cannot be undone, the card says so,
// offers the update again and Uninstall, and no shortcut starts the mixed edition.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "engine/Resources.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/installation/PatchEngine.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "launchercore/installation/PatchRunLock.h"
#include "platform/UniqueFd.h"
#include "tests/launcher/LauncherSceneFixture.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/SelfProcess.h"

namespace {

using namespace launchertest;
using launchercore::EditionController;
using launchercore::EditionModel;
using launchercore::EditionState;
using launchercore::InstallConfig;
using launchercore::PatchEngine;

// Where in the file step of the patch 1.0 -> 1.1 the child process is killed.
enum class KillPoint {
    OriginalsSaved,       // before the first file is replaced
    ExecutableReplaced,   // the edition's program is 1.1's
    DataPatched,          // its data file has had its delta applied
    AllButTheVersionFile, // every file is 1.1's but the installed-version file
    VersionFileWritten,   // every file is 1.1's, the originals are still saved
    OriginalsDiscarded,   // the originals are thrown away, the clean-up has not run
};

std::string Name(KillPoint point) {
    switch (point) {
        case KillPoint::OriginalsSaved: return "OriginalsSaved";
        case KillPoint::ExecutableReplaced: return "ExecutableReplaced";
        case KillPoint::DataPatched: return "DataPatched";
        case KillPoint::AllButTheVersionFile: return "AllButTheVersionFile";
        case KillPoint::VersionFileWritten: return "VersionFileWritten";
        case KillPoint::OriginalsDiscarded: return "OriginalsDiscarded";
    }
    return "unknown";
}

const char* ChildRootVariable = "LAUNCHER_KILL_CHILD_ROOT";
const char* ChildUrlVariable = "LAUNCHER_KILL_CHILD_URL";
const char* ChildCaVariable = "LAUNCHER_KILL_CHILD_CA";
const char* ChildPointVariable = "LAUNCHER_KILL_CHILD_POINT";

}  // namespace

// The update of Quenly as the launcher runs it, killed at the named point; does nothing unless
// started by the tests below.
TEST(LauncherSceneKillChild, Run) {
    const char* root = std::getenv(ChildRootVariable);
    if (!root) GTEST_SKIP() << "runs only as the child of the kill tests";
    testsupport::TestWorld world;
    world.Deploy([](launchercore::DeploymentConfig& deployment) { deployment.CaFile = std::getenv(ChildCaVariable); });
    engine::Resources::SetRoot(fs::path(LAUNCHER_SOURCE_DIR) / "resources");
    launchercore::LocalizationManager::Instance().Load("en");
    engine::Application::SetDataPath(fs::path(root) / "data");
    // The edition's configuration as its controller derives it.
    InstallConfig config("Quenly");
    const fs::path edition = config.RootFolder / config.EditionFolderName;
    config.PatchListUrl = std::string(std::getenv(ChildUrlVariable)) + "patchlist.txt";
    config.PatchBaseUrl = std::getenv(ChildUrlVariable);
    config.ExecutablePath = edition / QuenlyExecutable;
    config.VersionFile = config.EditionVersionFile = edition / launchercore::VersionFileName;
    config.LogFile = edition / InstallConfig::LogFolderName / InstallConfig::SecondLogFileName;
    PatchEngine engine(config);

    const auto point = static_cast<KillPoint>(std::atoi(std::getenv(ChildPointVariable)));
    const std::string cleanupTitle = launchercore::LocalizationManager::Instance().Get(launchercore::PatchTexts::CleanupTitle);
    bool versionWritten = false;
    auto die = [] { kill(getpid(), SIGKILL); };
    engine.Callbacks.FileStarted.Set([&](const std::string& file) {
        if (point == KillPoint::OriginalsSaved) die();
        if (point == KillPoint::AllButTheVersionFile && file.find("/version.dat") != std::string::npos) die();
    });
    engine.Callbacks.FileFinished.Set([&](const std::string& file) {
        if (point == KillPoint::ExecutableReplaced && file.find("/" + QuenlyExecutable) != std::string::npos) die();
        if (point == KillPoint::DataPatched && file.find("/world.pak") != std::string::npos) die();
        if (file.find("/version.dat") != std::string::npos) {
            if (point == KillPoint::VersionFileWritten) die();
            versionWritten = true;
        }
    });
    engine.Callbacks.Status.Set([&](const std::string& title, const std::string&) {
        if (point == KillPoint::OriginalsDiscarded && versionWritten && title == cleanupTitle) die();
    });
    engine.Run();
    ADD_FAILURE() << "the run was not killed at " << Name(point);
}

namespace {

class LauncherSceneRecoveryTest : public LauncherSceneTest {
protected:
    // Installs Quenly 1.0 and runs its update in a child process killed at the point.
    void KillAnUpdateAt(KillPoint point) {
        InstallQuenly("1.0");
        // The shortcut an earlier start of the launcher wrote.
        platform::DesktopLink::Create(desktop, "CorvessaQuenly.desktop", Edition() / QuenlyExecutable, Edition(),
                                      QuenlyExecutable);
        const pid_t child = testsupport::SpawnSelf(
            "LauncherSceneKillChild.Run",
            {std::string(ChildRootVariable) + "=" + root.string(), std::string(ChildUrlVariable) + "=" + secondServer->BaseUrl(),
             std::string(ChildCaVariable) + "=" + launchercore::DeploymentConfig::Current().CaFile,
             std::string(ChildPointVariable) + "=" + std::to_string(static_cast<int>(point))},
            true);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with status " << status;
    }
    fs::path Edition() const { return root / "CorvessaQuenly"; }
    fs::path Released(const std::string& version) const { return second->VersionStoreFolder / version / "CorvessaQuenly"; }
    // The edition's card has decided its state.
    bool Decided() {
        return FramesUntil([] {
            return UiDriver::IsVisible(Paths::Update) || UiDriver::IsVisible(Paths::Launch) || UiDriver::IsVisible(Paths::Failure);
        });
    }
    static std::string UpdateLabel() { return UiDriver::Text(std::string(Paths::Update) + "/Label"); }
};

class LauncherSceneKillTest : public LauncherSceneRecoveryTest, public ::testing::WithParamInterface<KillPoint> {};

// Killed anywhere in the file step, the update leaves the edition as the next start finds it:
// before any button is pressed it is one released version, file for file, the card offers what
// that version offers (Update for 1.0, Play for 1.1), and the shortcut starts that version.
TEST_P(LauncherSceneKillTest, TheNextStartFindsOneReleasedVersionAndItsShortcutStartsIt) {
    KillAnUpdateAt(GetParam());
    if (HasFatalFailure()) return;
    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Decided()) << UiDriver::Outline();

    const std::string version = UiDriver::Text(Paths::InstalledVersion);
    ASSERT_TRUE(version == "1.0" || version == "1.1") << version;
    EXPECT_EQ(apptest::Differences(Edition(), Released(version)), std::vector<std::string>{});
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Text(Paths::Failure);
    EXPECT_EQ(UiDriver::IsVisible(Paths::Update), version == "1.0") << UiDriver::Outline();
    EXPECT_EQ(UiDriver::IsVisible(Paths::Launch), version == "1.1") << UiDriver::Outline();
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
    EXPECT_TRUE(HasShortcut("CorvessaQuenly"));
    if (testsupport::GioProgram().empty()) GTEST_SKIP() << testsupport::GioMissingMessage();
    EXPECT_EQ(StartFromShortcut("CorvessaQuenly"), (std::vector<std::string>{fs::canonical(Edition()).string(), "args:0"}));
}

INSTANTIATE_TEST_SUITE_P(Points, LauncherSceneKillTest,
                         ::testing::Values(KillPoint::OriginalsSaved, KillPoint::ExecutableReplaced, KillPoint::DataPatched,
                                           KillPoint::AllButTheVersionFile, KillPoint::VersionFileWritten,
                                           KillPoint::OriginalsDiscarded),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return Name(info.param); });

// Another launcher repairs what a killed update left (it holds the patch run lock) while this
// launcher starts: the card shows the edition as waiting for it, offers nothing (no Play on the
// mixed tree), and decides once the other run has ended; this launcher then finds the edition
// one released version, offered as such, with a shortcut that starts it.
TEST_F(LauncherSceneRecoveryTest, ASecondLauncherWaitsWhileAnotherRepairsTheEdition) {
    const std::string waiting = Localized(launchercore::MainWindow::WaitingKey.data());
    for (KillPoint point : {KillPoint::AllButTheVersionFile, KillPoint::VersionFileWritten}) {
        SCOPED_TRACE(::Name(point));
        fs::remove_all(Edition());
        KillAnUpdateAt(point);
        if (HasFatalFailure()) return;
        const auto left = apptest::Tree(Edition());
        // The other launcher's run lock, on a descriptor of its own as another process has it.
        platform::UniqueFd other(::open((root / std::string(launchercore::PatchRunLock::LockFileName)).c_str(),
                                        O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::flock(other.Get(), LOCK_EX), 0);

        Start();
        SignIn();
        ASSERT_TRUE(FramesUntil([&] { return UiDriver::Text(Paths::Status) == waiting; }, 30s)) << UiDriver::Outline();
        ui.RunFrames(30);
        EXPECT_EQ(UiDriver::Text(Paths::Status), waiting);
        EXPECT_TRUE(UiDriver::IsVisible("Launcher/MainInterface/MainWindowRoot/Content/Card/BusyIndicator"));
        for (const char* offered : {Paths::Launch, Paths::Update, Paths::Uninstall, Paths::Install})
            EXPECT_FALSE(UiDriver::IsVisible(offered)) << offered << "\n" << UiDriver::Outline();
        EXPECT_EQ(apptest::Tree(Edition()), left) << "the other run's files are left to it";

        other.Close();
        ASSERT_TRUE(Decided()) << UiDriver::Outline();
        EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.0");
        EXPECT_EQ(apptest::Differences(Edition(), Released("1.0")), std::vector<std::string>{});
        EXPECT_TRUE(UiDriver::IsVisible(Paths::Update)) << UiDriver::Outline();
        EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Text(Paths::Failure);
        EXPECT_TRUE(HasShortcut("CorvessaQuenly"));
    }
}

// An update killed with a new program beside the old version file, where the old program cannot
// be put back (the edition folder cannot be changed): the card says the edition is incomplete,
// offers the update again and Uninstall but not Play, and its shortcut is gone, so nothing starts
// the mixed edition. Once the folder can be changed again, the update restores and completes it.
TEST_F(LauncherSceneRecoveryTest, AnEditionLeftMixedIsToldOffersTheUpdateAgainAndIsNotStarted) {
    KillAnUpdateAt(KillPoint::AllButTheVersionFile);
    if (HasFatalFailure()) return;
    std::optional<testsupport::ReadOnlyFolder> fixed(Edition());
    if (!fixed->Effective()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    Start();
    SignInFromTheForm();
    ASSERT_TRUE(Decided()) << UiDriver::Outline();
    ui.RunFrames(1);  // a label shown for the first time starts

    EXPECT_TRUE(UiDriver::IsVisible(Paths::Failure)) << UiDriver::Outline();
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.interrupted"));
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Update));
    EXPECT_EQ(UpdateLabel(), launchercore::LocalizationManager::Instance().Get(launchercore::MainWindow::UpdateAgainKey));
    EXPECT_TRUE(UiDriver::IsVisible(Paths::Uninstall));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Launch)) << UiDriver::Outline();
    EXPECT_EQ(ShortcutProgram("CorvessaQuenly"), std::nullopt) << "a shortcut would start the mixed edition";

    // Still fixed: the update cannot restore it either, and the card says so again. That update
    // fails at once: on a busy machine its end reaches the card within the frame of the click,
    // so the card's states tell that it ran.
    auto edition = UiDriver::Find(Paths::SecondEdition)->GetComponent<EditionController>();
    bool updated = false;
    const auto token = edition->Model.Changed.Add([&] { updated |= edition->Model.State() == launchercore::EditionState::Updating; });
    ui.Click(Paths::Update);
    ASSERT_TRUE(FramesUntil([&] { return updated && !edition->UpdateRunning(); })) << UiDriver::Outline();
    edition->Model.Changed.Remove(token);
    ui.RunFrames(1);
    EXPECT_EQ(UiDriver::Text(Paths::Failure), Localized("edition.failure.interrupted"));
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Launch));
    EXPECT_EQ(ShortcutProgram("CorvessaQuenly"), std::nullopt);

    fixed.reset();
    ui.Click(Paths::Update);
    ASSERT_TRUE(Shows(Paths::Launch, 120s)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible(Paths::Failure));
    EXPECT_EQ(UiDriver::Text(Paths::InstalledVersion), "1.1");
    EXPECT_EQ(apptest::Differences(Edition(), Released("1.1")), std::vector<std::string>{});
    EXPECT_TRUE(HasShortcut("CorvessaQuenly"));
}

}  // namespace
