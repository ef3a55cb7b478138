// ctest-labels: server threaded
// An edition's whole life through its controller, against the real patch builder's output served
// by nginx over TLS, with the engine's frames stepped by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include "launchercore/foundation/StringCipher.h"
#include "platform/DesktopLink.h"
#include "tests/app/EditionFixture.h"
#include "tests/app/ZipFixture.h"

using namespace apptest;

namespace {

// Presses the Launch button twice in one frame.
class DoubleClick : public engine::Component {
public:
    explicit DoubleClick(engine::Ref<EditionController> target) : target_(std::move(target)) {}

protected:
    void Update() override {
        target_->LaunchEdition();
        target_->LaunchEdition();
        // A start that failed leaves the launcher open: the loop ends all the same.
        if (!engine::Application::IsQuitRequested()) {
            ADD_FAILURE() << "Play did not start the edition";
            engine::Application::Quit();
        }
    }

private:
    engine::Ref<EditionController> target_;
};

struct Seen {
    ProgressState State;
    int32_t Value;
    std::string Title;
};

}  // namespace

TEST_F(EditionTest, NotInstalledThenInstallUpdateLaunchAndUninstall) {
    Publish();
    // A stale copy of this edition's shortcut on the user's desktop.
    WriteFile(dir / "Desktop" / "CorvessaTavrin.desktop",
              platform::DesktopLink::Entry(EditionFolder() / "Corvessa", EditionFolder(), "Corvessa"));
    auto edition = MakeController();
    engine::Player::RunFrame();
    EXPECT_EQ(states, std::vector<EditionState>{EditionState::NotInstalled});
    EXPECT_EQ(edition->PackageBaseUrl, server->BaseUrl() + "package/");
    EXPECT_FALSE(fs::exists(dir / "Common" / "CorvessaTavrin.desktop"));
    EXPECT_EQ(Requests("patchlist.txt"), 0u);

    // Install: the package progress rises with localized titles, then the patch list decides
    // while the edition shows as being checked.
    edition->Install();
    std::vector<Seen> seen;
    ASSERT_TRUE(FramesUntil([&] {
        const ProgressModel& p = edition->Model.PackageProgress;
        seen.push_back({p.State(), p.Value, p.Title.Resolve()});
        return edition->Model.State() != EditionState::Installing || p.State() == ProgressState::Failed;
    }));
    ASSERT_TRUE(FramesUntilDecided(*edition));
    ASSERT_EQ(edition->Model.State(), EditionState::UpdateAvailable) << seen.back().Title;
    EXPECT_EQ(states, (std::vector<EditionState>{EditionState::NotInstalled, EditionState::Installing,
                                                 EditionState::Initial, EditionState::UpdateAvailable}));
    bool sawDownload = false, sawExtract = false;
    int32_t last = 0;
    ProgressState phase = ProgressState::Downloading;
    for (const Seen& s : seen) {
        if (s.State != phase) {
            phase = s.State;
            last = 0;
        }
        EXPECT_GE(s.Value, last);
        last = s.Value;
        if (s.State == ProgressState::Downloading && s.Title.starts_with("Downloading ") && s.Title.ends_with("%"))
            sawDownload = true;
        if (s.State == ProgressState::Extracting && s.Title == "Installing " + std::to_string(s.Value) + "%")
            sawExtract = true;
    }
    EXPECT_TRUE(sawDownload);
    EXPECT_TRUE(sawExtract);
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.0")), std::vector<std::string>{});
    EXPECT_EQ(::access((EditionFolder() / "Corvessa").c_str(), X_OK), 0);
    EXPECT_EQ(edition->InstalledVersion(), "1.0");
    EXPECT_FALSE(fs::exists(dir / "Desktop" / "CorvessaTavrin.desktop"));
    // A desktop entry that starts the program in its folder.
    const fs::path shortcut = dir / "Common" / "CorvessaTavrin.desktop";
    EXPECT_EQ(Lines(shortcut),
              (std::vector<std::string>{"[Desktop Entry]", "Type=Application", "Version=1.0", "Name=Corvessa",
                                        "Icon=applications-games",
                                        "Exec=\"" + (EditionFolder() / "Corvessa").string() + "\"",
                                        "Path=" + EditionFolder().string(), "Terminal=false"}));
    EXPECT_EQ(fs::status(shortcut).permissions() & fs::perms::all, fs::perms(0644));

    // Update, clicked twice: one patch run; the overall bar reaches its end, a download shows
    // its detail text (its rate only once a second of it lies behind), and the edition is Ready
    // at 1.1.
    edition->StartUpdate();
    edition->StartUpdate();
    engine::Player::RunFrame();
    edition->StartUpdate();
    std::vector<std::string> details;
    ASSERT_TRUE(FramesUntil([&] {
        const ProgressModel& u = edition->Model.UpdateProgress;
        details.push_back(u.Detail.Resolve());
        return edition->Model.State() == EditionState::Ready || u.State() == ProgressState::Failed;
    }));
    const ProgressModel& u = edition->Model.UpdateProgress;
    ASSERT_EQ(u.State(), ProgressState::Idle) << u.Title.Resolve() << ": " << u.Detail.Resolve();
    EXPECT_GT(u.Maximum, 0);
    EXPECT_EQ(u.Value, u.Maximum);
    EXPECT_EQ(u.Title.Resolve(), "The update is complete");
    EXPECT_TRUE(std::any_of(details.begin(), details.end(), [](const std::string& d) {
        return d.find("% - ") != std::string::npos && d.find(" KiB/") != std::string::npos;
    }));
    const auto log = Lines(InstallLogFile());
    const auto runs = std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.ends_with("| Updating"); });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Requests("patchlist.txt"), 2u);  // after the install, and in the one run
    EXPECT_EQ(edition->InstalledVersion(), "1.1");
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.1")), std::vector<std::string>{});

    // Launch, clicked twice in one frame: one start in the edition folder without arguments,
    // then the launcher's loop ends (and the package file goes with it).
    engine::GameObject::Create("Button")->AddComponent<DoubleClick>(edition);
    EXPECT_EQ(engine::Player::Run(200), 0);
    ASSERT_TRUE(Eventually([&] { return Lines(launchRecord).size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Lines(launchRecord), (std::vector<std::string>{fs::canonical(EditionFolder()).string(), "args:0"}));
    EXPECT_FALSE(fs::exists(dir / "cache" / "Tavrin.package.zip"));

    // The next start finds it ready; uninstall removes the folder and the shortcut.
    engine::Application::ResetQuit();
    auto again = MakeController();
    ASSERT_TRUE(FramesUntilDecided(*again));
    EXPECT_EQ(states, (std::vector<EditionState>{EditionState::Initial, EditionState::Ready}));
    again->Uninstall();
    EXPECT_FALSE(fs::exists(EditionFolder()));
    EXPECT_FALSE(fs::exists(dir / "Common" / "CorvessaTavrin.desktop"));
    EXPECT_EQ(again->Model.State(), EditionState::NotInstalled);
    EXPECT_EQ(ReadFile(root / "launcher.txt"), "the launcher's own file");
}

TEST_F(EditionTest, TwoEditionsUpdatedAtOnceBothFinish) {
    Publish();
    auto other = PublishEdition("Quenly", 300000);
    auto otherServer = Serve(other->PatchOutputFolder);
    InstallCopy("1.0");
    fs::copy(other->VersionStoreFolder / "1.0" / "CorvessaQuenly", root / "CorvessaQuenly", fs::copy_options::recursive);

    auto first = MakeController();
    auto second = AddEditionController(otherServer->BaseUrl(), "package");
    second->EditionName = "Quenly";
    ASSERT_TRUE(FramesUntilDecided(*first) && FramesUntilDecided(*second));
    ASSERT_EQ(first->Model.State(), EditionState::UpdateAvailable);
    ASSERT_EQ(second->Model.State(), EditionState::UpdateAvailable);
    first->StartUpdate();
    second->StartUpdate();
    ASSERT_TRUE(FramesUntil([&] {
        return first->Model.State() == EditionState::Ready && second->Model.State() == EditionState::Ready;
    }));
    EXPECT_EQ(first->InstalledVersion(), "1.1");
    EXPECT_EQ(second->InstalledVersion(), "1.1");
    EXPECT_EQ(Differences(EditionFolder(), Stored("1.1")), std::vector<std::string>{});
    EXPECT_EQ(Differences(root / "CorvessaQuenly", other->VersionStoreFolder / "1.1" / "CorvessaQuenly"),
              std::vector<std::string>{});
}
