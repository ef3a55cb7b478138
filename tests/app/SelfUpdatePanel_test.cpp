// ctest-labels: server
// The self-update check against a real nginx over TLS (test CA): the version file decides, a
// newer launcher's installer is downloaded, its detached signature checked and exactly the
// checked file started; anything less runs nothing and keeps the panel.
#include "launchercore/app/SelfUpdatePanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "engine/ui/Widgets.h"
#include "launchercore/app/ProgressBar.h"
#include "platform/InstallerSignature.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/ReplaceOnFirstOpen.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/SigningKey.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

using namespace launchercore;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// The version texts in the tests are picked around this one, so changing it changes which of them
// count as newer.
constexpr const char* RunningVersion = "1.2.3";
// Serves as the name on the server, the name in the cache folder and the ending RequestedInstaller
// looks for, so these have to stay the same.
constexpr const char* InstallerName = "CorvessaLauncherSetup.sh";

// Each test gets its own folder, server and world, while the signing keys are shared by the suite.
// The usual course is Publish, then AddPanel, then changes to the panel's fields, then frames
// until the panel either activates mainInterface or requests a quit. Tests that loop call
// DestroyAll and MarkLog between rounds, because the server, the folder and the log file stay in
// use.
class SelfUpdatePanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Publish signs with key in each test, so the key folder is held by a static pointer until
        // the suite ends. otherKey makes well-formed signatures that do not belong to the public
        // key given to the panel.
        keys = std::make_unique<testsupport::TempDir>("selfupdate-keys");
        key = testsupport::SigningKey::Make(keys->Path(), "launcher");
        otherKey = testsupport::SigningKey::Make(keys->Path(), "other");
    }
    static void TearDownTestSuite() { keys.reset(); }

    SelfUpdatePanelTest() {
        apptest::UseLauncherFolders(dir.Path());
        engine::Application::SetVersion(RunningVersion);
        // All members exist by the time this body runs, so www is already set. The limit applies
        // to the slow folder alone: at 200k a second, 300000 bytes take about one and a half
        // seconds, long enough for frames to see a partly filled bar.
        server = std::make_unique<testsupport::NginxServer>(testsupport::NginxOptions{
            .Root = www, .Tls = true, .ServerConfig = "location /launcher/slow/ { limit_rate 200k; }"});
    }
    // Ends the server first. Left to member order, it would go after world and ui, which are
    // declared below it.
    ~SelfUpdatePanelTest() override { server.reset(); }

    // The installer records that it ran; padding makes its download last several frames.
    std::string InstallerText(size_t padding = 0) const {
        // The script appends, so a second start would leave a second line. The padding is one long
        // shell comment and changes the size but not what runs.
        return "#!/bin/sh\necho ran >> '" + ranMarker.string() + "'\n" + std::string(padding, '#') + "\n";
    }
    // Publishes the version text and a signed installer below /launcher/<folder>.
    void Publish(const std::string& version, const std::string& installer, const std::string& folder = "") {
        // The version file stays directly below /launcher whatever the folder is, so the slow
        // folder holds back just the installer and its signature.
        WriteFile(www / "launcher" / "version.txt", version + "\n");
        const fs::path file = www / "launcher" / folder / InstallerName;
        WriteFile(file, installer);
        // Signing comes after writing because the signature covers the bytes on disk. A test that
        // alters the installer afterwards breaks the match on purpose.
        key.Sign(file, file.string() + platform::InstallerSignature::SignatureSuffix);
    }
    fs::path ServedInstaller(const std::string& folder = "") const { return www / "launcher" / folder / InstallerName; }
    fs::path ServedSignature(const std::string& folder = "") const {
        return ServedInstaller(folder).string() + platform::InstallerSignature::SignatureSuffix;
    }

    // The panel with its status text and bar, and an inactive main interface beside it.
    engine::Ref<SelfUpdatePanel> AddPanel(const std::string& folder = "") {
        // The check has not begun when this returns: some tests still replace VersionUrl or
        // InstallerFileName on the panel, and must do so before the first frame runs.
        auto canvas = engine::Widgets::CreateCanvas("Launcher", {960, 720})->GetGameObject();
        mainInterface = engine::Widgets::CreatePanel(canvas, "Main", {0, 0, 960, 720});
        // Starts inactive, so that its becoming active shows the panel let the launcher go on.
        mainInterface->SetActive(false);
        auto object = engine::Widgets::CreatePanel(canvas, "SelfUpdate", {0, 0, 960, 720});
        auto status = engine::Widgets::CreateText(object, "Status", "", {180, 300, 600, 30});
        auto barObject = engine::Widgets::CreatePanel(object, "Bar", {180, 340, 600, 12});
        auto fill = engine::Widgets::CreateImage(barObject, "Fill", {0, 0, 600, 12})->GetGameObject();
        // With the pivot at the left edge, scaling the fill makes it grow from left to right.
        fill->Transform().SetPivot({0, 0.5f});
        auto bar = barObject->AddComponent<ProgressBar>();
        bar->SetFill(fill);
        auto panel = object->AddComponent<SelfUpdatePanel>();
        panel->VersionUrl = server->BaseUrl() + "launcher/version.txt";
        // The slash is added for a named folder only, so an empty one puts the file name straight
        // after launcher/.
        panel->InstallerUrl = server->BaseUrl() + "launcher/" + (folder.empty() ? "" : folder + "/") + InstallerName;
        panel->InstallerFileName = InstallerName;
        panel->InstallerPublicKey = key.PublicKey;
        panel->Panel = object;
        panel->MainInterface = mainInterface;
        panel->DownloadBar = bar;
        panel->StatusText = status;
        // Keeps the wait after a failure short, yet long enough for several frames in which the
        // notice can be seen.
        panel->FailureNoticeSeconds = 0.3f;
        return panel;
    }
    static std::string Status() { return testsupport::UiDriver::Text("Launcher/SelfUpdate/Status"); }
    static std::string Localized(const char* key) { return LocalizationManager::Instance().Get(key); }

    // The player log from the last MarkLog on.
    std::string Log() const {
        // A missing log reads as empty. The min below keeps the start within the text, since
        // substr throws when the start lies past the end.
        std::string log = fs::exists(dir / "player.log") ? ReadFile(dir / "player.log") : "";
        return log.substr(std::min(logMark, log.size()));
    }
    // Adds the length of the part not yet marked, which brings logMark to the current end: with
    // 300 characters marked and 120 new ones it becomes 420.
    void MarkLog() { logMark += Log().size(); }
    // Something started has written its line (the marker exists a moment before that).
    bool Ran() const { return !testsupport::Lines(ranMarker).empty(); }
    fs::path CachedInstaller() const { return dir / "cache" / InstallerName; }
    bool RequestedInstaller() const {
        // A request for the signature does not match, because its suffix comes after the
        // installer's name.
        for (const auto& uri : server->RequestedUris())
            if (uri.ends_with(InstallerName)) return true;
        return false;
    }
    // Until the main interface shows or a quit was requested.
    void RunUntilDecided() {
        // Either outcome ends the wait, so callers have to check which one came. A failed ASSERT
        // leaves this helper alone, and the test goes on to its own checks.
        ASSERT_TRUE(testsupport::FramesUntil([&] { return mainInterface->ActiveSelf() || engine::Application::IsQuitRequested(); }))
            << ui.Outline() << Log();
    }

    static inline std::unique_ptr<testsupport::TempDir> keys;
    static inline testsupport::SigningKey key, otherKey;
    // Has to stay above www and ranMarker: their initialisers use it, and members are built in
    // declaration order.
    testsupport::TempDir dir{"selfupdate"};
    fs::path www = dir / "www";
    fs::path ranMarker = dir / "installer-ran";
    std::unique_ptr<testsupport::NginxServer> server;
    engine::Ref<engine::GameObject> mainInterface;
    size_t logMark = 0;
    testsupport::UiDriver ui;
    testsupport::TestWorld world;
};

}  // namespace

TEST_F(SelfUpdatePanelTest, ANewerLauncherIsDownloadedCheckedAndStartedThenTheLauncherQuits) {
    // 1.2.3.0 is newer than 1.2.3: an absent part counts below any present one.
    Publish("1.2.3.0", InstallerText(300000), "slow");
    auto panel = AddPanel("slow");

    std::set<std::string> statuses;
    float partialFill = 0;
    // The lambda runs again and again while frames pass and gathers what the panel showed on the
    // way, as the end state alone says nothing about progress.
    ASSERT_TRUE(testsupport::FramesUntil([&] {
        statuses.insert(testsupport::UiDriver::Text("Launcher/SelfUpdate/Status"));
        float fill = testsupport::UiDriver::FillScale("Launcher/SelfUpdate/Bar");
        // Values strictly between empty and full count, so partialFill stays 0 if the bar jumps
        // straight to the end.
        if (fill > 0 && fill < 1) partialFill = fill;
        return engine::Application::IsQuitRequested();
    })) << ui.Outline() << Log();

    // The installer runs as a process of its own, so its line may appear some time after the quit
    // request.
    EXPECT_TRUE(testsupport::Eventually([&] { return Ran(); })) << "the installer did not run";
    EXPECT_EQ(ReadFile(CachedInstaller()), ReadFile(ServedInstaller("slow"))) << "the started file is the download";
    EXPECT_FALSE(mainInterface->ActiveSelf()) << "the rest of the launcher never woke";
    EXPECT_TRUE(testsupport::UiDriver::IsVisible("Launcher/SelfUpdate"));
    EXPECT_GT(partialFill, 0) << "the bar showed the download going on";
    bool sawPercent = false;
    for (const auto& status : statuses) {
        // 100% is left out because a finished download proves nothing about the steps before it.
        if (status.starts_with("Downloading the new launcher: ") && status.ends_with("%") && status != "Downloading the new launcher: 100%")
            sawPercent = true;
    }
    EXPECT_TRUE(sawPercent) << "no progress text among " << statuses.size() << " statuses";

    // The progress is logged once per whole percent, not once per frame.
    std::vector<int> logged;
    const std::string prefix = "[info] launcher installer download: ";
    // stoi reads the leading digits and ignores what follows them, so each matching line yields
    // its whole percent.
    for (const auto& line : apptest::Lines(dir / "player.log"))
        if (line.starts_with(prefix)) logged.push_back(std::stoi(line.substr(prefix.size())));
    EXPECT_GT(logged.size(), 2u);
    // adjacent_find looks for a neighbour pair where the first is greater or equal, such as 10, 10
    // or 12, 11. Finding none means the numbers rise strictly.
    EXPECT_TRUE(std::adjacent_find(logged.begin(), logged.end(), std::greater_equal<int>()) == logged.end())
        << "a percent is logged twice or out of order";
    EXPECT_NE(Log().find("[info] launcher installer: checking its signature"), std::string::npos) << Log();
}

TEST_F(SelfUpdatePanelTest, AnInstallerThatFailsItsCheckOrDownloadRunsNothingSaysSoAndGoesOn) {
    struct Case {
        // A plain function pointer, so the lambdas below cannot capture. The one that signs with
        // otherKey can reach it because that member is static.
        const char* name;
        // Changes the published installer or its signature.
        void (*arrange)(const fs::path& installer, const fs::path& signature);
        const char* logged;  // a piece of the routine's error line
    };
    // The first four cases deliver an installer but fail at the signature: bytes changed after
    // signing, no signature, one from the wrong key, and one of 100000 bytes. The last case fails
    // earlier, at the download, and so logs the server's 404 instead of a refusal.
    const Case cases[] = {
        {"tampered after signing",
         [](const fs::path& installer, const fs::path&) { WriteFile(installer, ReadFile(installer) + "echo extra\n"); },
         "refused"},
        {"no signature published", [](const fs::path&, const fs::path& signature) { fs::remove(signature); }, "refused"},
        {"signed by another key",
         [](const fs::path& installer, const fs::path& signature) { otherKey.Sign(installer, signature); }, "refused"},
        {"a signature far too large",
         [](const fs::path&, const fs::path& signature) { WriteFile(signature, std::string(100000, 's')); }, "refused"},
        {"installer missing on the server", [](const fs::path& installer, const fs::path&) { fs::remove(installer); },
         "[error] 404 - "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish("2.0", InstallerText());
        // Has to follow Publish, which would otherwise write a matching installer and signature
        // over the change.
        c.arrange(ServedInstaller(), ServedSignature());
        // A leftover from an earlier run is replaced, never started.
        WriteFile(CachedInstaller(), "#!/bin/sh\necho leftover >> '" + ranMarker.string() + "'\n");
        auto panel = AddPanel();
        // The panel says the update failed, then the launcher goes on with this version.
        bool noticed = false;
        ASSERT_TRUE(testsupport::FramesUntil([&] {
            // Once true, noticed stays true. The notice is gone again by the time the main
            // interface shows, so it has to be caught while frames pass.
            noticed = noticed || (Status() == Localized(SelfUpdatePanel::FailedKey) &&
                                  testsupport::UiDriver::IsVisible("Launcher/SelfUpdate"));
            return mainInterface->ActiveSelf();
        })) << ui.Outline() << Log();

        EXPECT_TRUE(noticed) << "the failure was never shown";
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_FALSE(engine::Application::IsQuitRequested());
        // Holds for the failed download as well: the leftover written above must be gone even
        // though no new file replaced it.
        EXPECT_FALSE(fs::exists(CachedInstaller())) << "the refused installer is deleted";
        EXPECT_FALSE(panel->GetGameObject()->ActiveSelf()) << "the panel gave way";
        engine::Scene::DestroyAll();
        MarkLog();
    }
    // One wait after the loop covers all five rounds, since they share the marker file. It would
    // also catch the leftover script, which writes to the same marker.
    EXPECT_FALSE(testsupport::Eventually([&] { return Ran(); }, std::chrono::seconds(1))) << "something ran";
}

// The downloaded installer is opened once: a file put in its place the moment the check opens it
// is never started; the checked bytes are, and the launcher quits.
TEST_F(SelfUpdatePanelTest, AFileSwappedInOnceTheCheckOpenedTheInstallerIsNeverStarted) {
    Publish("2.0", InstallerText());
    auto panel = AddPanel();
    // The swap has to be armed after the download has written the file and before the check opens
    // it. The status changing to the verifying text marks that moment.
    ASSERT_TRUE(testsupport::FramesUntil([&] { return Status() == Localized(SelfUpdatePanel::VerifyingKey); }))
        << ui.Outline() << Log();
    const fs::path swap = dir / "swap.sh";
    WriteFile(swap, "#!/bin/sh\necho swapped >> '" + ranMarker.string() + "'\n");
    // Makes the swapped file executable, so that starting it by mistake would really run it and
    // leave its own line in the marker.
    fs::permissions(swap, fs::perms(0755));
    testsupport::ReplaceOnFirstOpen replace(CachedInstaller(), swap);
    // Where the replacement cannot be set up, the test is skipped, as its result would say nothing
    // about the swap.
    if (!replace.Available()) GTEST_SKIP() << replace.Problem();

    RunUntilDecided();
    EXPECT_TRUE(engine::Application::IsQuitRequested()) << Log();
    EXPECT_TRUE(replace.Replaced());
    EXPECT_EQ(replace.Opens(), 1) << "the installer's path was opened again";
    EXPECT_TRUE(testsupport::Eventually([&] { return Ran(); })) << "the installer did not run";
    // Comparing the whole text rules out both a line from the swapped script and a second start of
    // the right one.
    EXPECT_EQ(ReadFile(ranMarker), "ran\n") << "the started installer is the checked one";
}

TEST_F(SelfUpdatePanelTest, AVersionAnswerThatNeverEndsCountsAsNoNewerLauncher) {
    testsupport::ScriptedHttpServer hostile(testsupport::TlsFiles{testsupport::TestCa::Instance().CertFile(),
                                                                  testsupport::TestCa::Instance().KeyFile()});
    hostile.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
        testsupport::ScriptedHttpServer::ServeEndless(response);
    });
    // Captures hostile by reference because ServeTrickle is called on the server object, unlike
    // the static ServeEndless.
    hostile.Get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
        hostile.ServeTrickle(response, std::chrono::milliseconds(50));
    });
    hostile.Start();
    Publish("9.9", InstallerText());

    struct Case {
        const char* path;
        long timeoutSeconds;
        const char* logged;
    };
    // Each answer has to be stopped by a different limit. The endless one gets 30 seconds, so
    // ending in under 20 with the size message shows that the size limit did it. The trickle gets
    // 1 second, so there the time limit has to act.
    for (const Case& c : {Case{"endless", 30, "larger than"}, Case{"trickle", 1, "timed out"}}) {
        SCOPED_TRACE(c.path);
        // Set before the panel is added, so that its version request runs under this time-out.
        world.Deploy([&](DeploymentConfig& config) { config.AnswerTimeoutSeconds = c.timeoutSeconds; });
        auto panel = AddPanel();
        panel->VersionUrl = hostile.BaseUrl() + c.path;
        const auto started = std::chrono::steady_clock::now();
        RunUntilDecided();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the usual thirty-second time-out ended it";
        EXPECT_TRUE(mainInterface->ActiveSelf());
        EXPECT_FALSE(RequestedInstaller());
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        engine::Scene::DestroyAll();
        MarkLog();
    }
}

TEST_F(SelfUpdatePanelTest, NoNewerLauncherActivatesTheMainInterface) {
    struct Case {
        const char* webVersion;  // nullptr: no version file on the server
        const char* logged;      // nullptr: nothing logged
    };
    const Case cases[] = {
        {"1.2.3", nullptr},
        {"1.2", nullptr},
        {"1.2.2.9", nullptr},
        {"not a version", "cannot be read as a version"},
        {nullptr, "[error] 404 - "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.webVersion ? c.webVersion : "(no version file)");
        // Without a version text, 9.9 is published and its file then removed, so a complete
        // installer is still there to be requested by mistake.
        Publish(c.webVersion ? c.webVersion : "9.9", InstallerText());
        if (!c.webVersion) fs::remove(www / "launcher" / "version.txt");
        auto panel = AddPanel();
        RunUntilDecided();

        EXPECT_TRUE(mainInterface->ActiveSelf());
        EXPECT_FALSE(panel->GetGameObject()->ActiveSelf()) << "the panel's object is deactivated";
        EXPECT_FALSE(engine::Application::IsQuitRequested());
        EXPECT_FALSE(RequestedInstaller());
        if (c.logged) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
        engine::Scene::DestroyAll();
        MarkLog();
    }
}

TEST_F(SelfUpdatePanelTest, AnUnreachableServerCountsAsNoNewerLauncherWithCodeZero) {
    Publish("9.9", InstallerText());
    auto panel = AddPanel();
    // Nothing is expected to listen on this port, so the connection itself fails. With no HTTP
    // answer there is no status, and the log shows 0 where a missing file shows 404.
    panel->VersionUrl = "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/version.txt";
    RunUntilDecided();
    EXPECT_TRUE(mainInterface->ActiveSelf());
    EXPECT_NE(Log().find("[error] 0 - "), std::string::npos) << Log();
}

TEST_F(SelfUpdatePanelTest, AnInstallerFileNameThatIsNoPlainNameDownloadsNothing) {
    // The first name would lead out of the cache folder to outside.sh in dir, which is looked for
    // below. The second names a subfolder, the empty one no file at all, and the last the parent
    // folder.
    for (const char* name : {"../outside.sh", "sub/setup.sh", "", ".."}) {
        SCOPED_TRACE(name);
        Publish("2.0", InstallerText());
        auto panel = AddPanel();
        // InstallerUrl stays valid and 2.0 is newer, so the name alone has to stop the update.
        // That no installer was requested shows the name is checked before the download.
        panel->InstallerFileName = name;
        RunUntilDecided();
        EXPECT_NE(Log().find("not one plain file name"), std::string::npos) << Log();
        EXPECT_TRUE(mainInterface->ActiveSelf());
        EXPECT_FALSE(RequestedInstaller());
        EXPECT_FALSE(engine::Application::IsQuitRequested());
        EXPECT_FALSE(fs::exists(dir / "outside.sh"));
        engine::Scene::DestroyAll();
        MarkLog();
    }
}
