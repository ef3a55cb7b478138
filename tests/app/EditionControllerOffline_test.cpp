// ctest-labels: threaded
// The edition controller without a reachable server: its settings, its state at start, its
// desktop shortcut, a launch that cannot start, an update that applies no patches, and the text
// of a download's progress.
#include <gtest/gtest.h>

#include "launchercore/app/EditionTexts.h"
#include "launchercore/foundation/StringCipher.h"
#include "launchercore/installation/PatchEngineTexts.h"
#include "platform/DesktopLink.h"
#include "tests/app/EditionFixture.h"

using namespace apptest;

namespace {

// Nothing listens there: every request fails at once.
const std::string Unreachable = "https://127.0.0.1:1/editions";

class EditionOffline : public EditionTest {
protected:
    // An installed edition (only its version file) and a controller for it.
    engine::Ref<EditionController> Installed(const std::function<void(EditionController&)>& configure = {}) {
        WriteFile(EditionFolder() / "version.dat",
                  StringCipher::Encrypt("1.0", DeploymentConfig::Current().PassPhrase) + "\r\n");
        auto edition = AddEditionController(Unreachable, "package");
        if (configure) configure(*edition);
        return edition;
    }
    std::vector<std::string> PlayerLogErrors() const {
        std::vector<std::string> errors;
        for (const auto& line : Lines(dir / "player.log"))
            if (line.find("[error]") != std::string::npos) errors.push_back(line);
        return errors;
    }
    // The edition's shortcut, and the name earlier versions gave it (after the executable).
    fs::path Shortcut(const std::string& desktop) const { return dir / desktop / "CorvessaTavrin.desktop"; }
    fs::path EarlierShortcut(const std::string& desktop) const { return dir / desktop / "Corvessa.desktop"; }
    // A shortcut that starts the program in the folder.
    static std::string EntryFor(const fs::path& folder) {
        return platform::DesktopLink::Entry(folder / "Corvessa", folder, "Corvessa");
    }
};

}  // namespace

TEST_F(EditionOffline, StartDerivesTheConfigurationFromTheSettings) {
    auto edition = Installed([](EditionController& c) {
        c.PatchBaseUrl = "https://127.0.0.1:1/patches/";  // already ends with a slash
        c.DownloadRetries = 2;
        c.ShortcutName = "Tavrin shortcut";
    });
    ASSERT_TRUE(FramesUntilDecided(*edition));
    EXPECT_EQ(edition->PackageBaseUrl, Unreachable + "package/");
    EXPECT_EQ(edition->PatchBaseUrl, "https://127.0.0.1:1/patches/");
    const InstallConfig& config = *edition->Config();
    EXPECT_EQ(config.RootFolder, root);
    EXPECT_EQ(config.InstallBaseUrl, Unreachable + "package/");
    EXPECT_EQ(config.PatchBaseUrl, "https://127.0.0.1:1/patches/");
    EXPECT_EQ(config.DownloadRetries, 2);
    EXPECT_EQ(config.ShortcutName, "Tavrin shortcut");
    EXPECT_EQ(config.ExecutablePath, EditionFolder() / "Corvessa");
    EXPECT_EQ(config.VersionFile, EditionFolder() / "version.dat");
    EXPECT_EQ(config.EditionVersionFile, EditionFolder() / "version.dat");
    EXPECT_EQ(config.LogFile, EditionFolder() / "Logs" / "update.log");
    EXPECT_EQ(config.ProgramFilesFolder, dir / "share");
    EXPECT_FALSE(config.InstallNextToLauncher);

    // Unless the root is fixed, the install check looks below the data folder's parent again.
    edition->Config()->RootFolder = dir / "elsewhere";
    edition->Config()->RebuildPaths();
    EXPECT_FALSE(edition->NeedsInstall());
    EXPECT_EQ(edition->Config()->RootFolder, root);
}

TEST_F(EditionOffline, AnUnreachablePatchServerStartsReadyWithTheShortcutAndOneFailure) {
    auto edition = Installed();
    ASSERT_TRUE(FramesUntilDecided(*edition));
    EXPECT_EQ(edition->Model.State(), EditionState::Ready);
    EXPECT_EQ(edition->Model.FailureKey(), EditionTexts::UpdateCheckFailed);
    EXPECT_TRUE(fs::exists(Shortcut("Common")));
    EXPECT_EQ(edition->Model.UpdateProgress.State(), ProgressState::Failed);
    EXPECT_FALSE(edition->Model.UpdateProgress.Title.empty());
    const auto log = Lines(InstallLogFile());
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
                  return line.ends_with(edition->Model.UpdateProgress.Title.Resolve() + ": " +
                                        LocalizationManager::Instance().Get(PatchTexts::ListDownloadFailed));
              }),
              1);
}

TEST_F(EditionOffline, TheShortcutIsWrittenOnceAndNeverThroughALink) {
    // An existing shortcut on the common desktop stays as it is; this edition's copy on the
    // user's desktop goes, and so does its shortcut under the earlier name, but not another
    // edition's under that name.
    WriteFile(Shortcut("Common"), "points elsewhere");
    WriteFile(Shortcut("Desktop"), EntryFor(EditionFolder()));
    WriteFile(EarlierShortcut("Common"), EntryFor(EditionFolder()));
    WriteFile(EarlierShortcut("Desktop"), EntryFor(root / "CorvessaQuenly"));
    auto edition = Installed();
    engine::Player::RunFrame();
    EXPECT_EQ(ReadFile(Shortcut("Common")), "points elsewhere");
    EXPECT_FALSE(fs::exists(Shortcut("Desktop")));
    EXPECT_FALSE(fs::exists(EarlierShortcut("Common")));
    EXPECT_EQ(ReadFile(EarlierShortcut("Desktop")), EntryFor(root / "CorvessaQuenly"));

    // A link in its place is neither followed nor replaced.
    fs::remove(Shortcut("Common"));
    WriteFile(dir / "victim.txt", "keep");
    fs::create_symlink(dir / "victim.txt", Shortcut("Common"));
    edition->CreateDesktopShortcut();
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(Shortcut("Common")));

    // One desktop for both: the shortcut is not taken for a user's copy and rewritten.
    fs::remove(Shortcut("Common"));
    engine::Application::SetDesktopFolder(dir / "Common");
    edition->CreateDesktopShortcut();
    const std::string written = ReadFile(Shortcut("Common"));
    EXPECT_TRUE(written.starts_with("[Desktop Entry]\n"));
    EXPECT_EQ(fs::status(Shortcut("Common")).permissions() & fs::perms::all, fs::perms(0644));
    WriteFile(Shortcut("Common"), written + "; kept");
    edition->CreateDesktopShortcut();
    EXPECT_EQ(ReadFile(Shortcut("Common")), written + "; kept");
}

TEST_F(EditionOffline, ALaunchThatCannotStartIsToldOnceAndTheLauncherStaysOpen) {
    auto edition = Installed();
    ASSERT_TRUE(FramesUntilDecided(*edition));
    const EditionState before = edition->Model.State();
    const size_t errorsBefore = PlayerLogErrors().size();
    edition->LaunchEdition();
    edition->LaunchEdition();
    EXPECT_FALSE(engine::Application::IsQuitRequested());
    EXPECT_EQ(PlayerLogErrors().size(), errorsBefore + 1);
    EXPECT_EQ(edition->Model.State(), before);
    EXPECT_EQ(edition->Model.FailureKey(), EditionTexts::LaunchFailed);
    EXPECT_EQ(edition->Config()->RootFolder, root);
}

TEST_F(EditionOffline, WithoutPatchesAnUpdateOnlyEntersUpdating) {
    auto edition = Installed([](EditionController& c) { c.ApplyPatches = false; });
    ASSERT_TRUE(FramesUntilDecided(*edition));
    states.clear();
    edition->Model.Changed.Add([&] { states.push_back(edition->Model.State()); });
    edition->StartUpdate();
    ASSERT_TRUE(FramesUntil([&] { return !edition->UpdateRunning() && !states.empty(); }, std::chrono::seconds(10)));
    for (int i = 0; i < 3; ++i) engine::Player::RunFrame();
    EXPECT_EQ(states, std::vector<EditionState>{EditionState::Updating});
    EXPECT_EQ(edition->Model.UpdateProgress.State(), ProgressState::Working);
    EXPECT_EQ(edition->Model.UpdateProgress.Maximum, 100);
    EXPECT_EQ(edition->Model.UpdateProgress.Value, 0);
}

TEST_F(EditionOffline, TheDownloadTextShowsPercentSizesAndRate) {
    // The launcher's texts: the percent is written as the language of the moment writes it.
    const LocalizableText text = EditionController::DownloadText(42, 1536, 3 << 20, 2048);
    EXPECT_EQ(text.Resolve(), "42% - 1.5 KiB/3 MiB - 2 KiB/s");
    EXPECT_EQ(EditionController::DownloadText(0, 0, 0, 0).Resolve(), "0% - 0 B/0 B - 0 B/s");
    EXPECT_EQ(EditionController::DownloadText(1, 1536, 3 << 20, std::nullopt).Resolve(), "1% - 1.5 KiB/3 MiB")
        << "no rate measured yet";
    const LocalizableText stalled = EditionController::DownloadText(42, 1536, 3 << 20, 2048, true);
    EXPECT_EQ(stalled.Resolve(), "42% - 1.5 KiB/3 MiB - waiting for the server") << "no rate while nothing comes";
    LocalizationManager::Instance().Load("de");
    EXPECT_EQ(text.Resolve(), "42\u00a0% - 1.5 KiB/3 MiB - 2 KiB/s");
    EXPECT_EQ(stalled.Resolve(), "42\u00a0% - 1.5 KiB/3 MiB - Warten auf den Server");
    LocalizationManager::Instance().Load("en");
}
