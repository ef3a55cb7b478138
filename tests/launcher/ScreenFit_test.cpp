// Every screen of the launcher, in all nine languages and with long inputs, laid out with the
// real font's metrics: no text leaves its box or its clip, none is shortened that a person must
// read whole, no two texts overlap and nothing is drawn over a text. The screens are the scene's
// own states; the messages are every text of the resources that the state's labels show.
//
// With SCREEN_FIT_SHOTS=<folder> in the environment the screens are drawn in a private Xvfb and
// a screenshot of each is written there, for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Screen.h"
#include "engine/player/Player.h"
#include "engine/render/FontFace.h"
#include "engine/render/WindowBackend.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiFrame.h"
#include "launcher/LauncherScene.h"
#include "launchercore/app/EditionController.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/LocalizationManager.h"
#include "launchercore/foundation/LocalizedText.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"
#include "tests/support/Xvfb.h"

namespace {

namespace fs = std::filesystem;
namespace texts = launchercore::EditionTexts;
using engine::DrawItem;
using engine::Rect;
using launcher::LauncherScene;
using launchercore::EditionState;
using launchercore::LocalizationManager;
using Paths = LauncherScene::Paths;
using testsupport::UiDriver;

// Draws nothing; lays texts out with the font the window draws with.
class MeasuringBackend : public engine::IRenderBackend {
public:
    void PollInput() override {}
    void Draw(const engine::DrawList&) override {}
    engine::IFontMetrics& FontMetrics() override { return font_; }

private:
    engine::render::FontFace font_{engine::render::WindowBackend::DefaultFont};
};

// Inputs longer than anyone would type, and messages with long paths (in the current language).
const std::string LongEmail = "firstname.middlename.lastname.department@subdomain.example.com";
const std::string LongPassword(60, 'p');
std::vector<std::string> LongMessages() {
    return {
        "Cannot write /home/somebody/.local/share/corvessa/launcher/CorvessaQuenly/Data/StreamingAssets/"
        "environment/terrain/high/tile-0042-0017.assets: No space left on device",
        "Could not resolve host: patches.corvessa-mirror.example.invalid "
        "(https://patches.corvessa-mirror.example.invalid/Quenly/package/package.zip)",
        launchercore::EditionController::DownloadText(100, 123456789012, 123456789012, 987654321).Resolve(),
    };
}

// What the card finds of the edition on disk: nothing, an installed version, an
// installed-version file that holds no version, or files an uninstall could not delete.
enum class OnDisk { Nothing, Version, Unreadable, Leftovers };

// The card's states as the edition controller shows them, with the failure it shows beside each.
struct CardState {
    const char* name;
    EditionState state;
    std::string_view failure;
    OnDisk disk;
};
const CardState CardStates[] = {
    {"checking", EditionState::Initial, {}, OnDisk::Version},
    {"not-installed", EditionState::NotInstalled, {}, OnDisk::Nothing},
    {"update-available", EditionState::UpdateAvailable, {}, OnDisk::Version},
    {"ready", EditionState::Ready, {}, OnDisk::Version},
    // A failed install leaves nothing behind: Install again.
    {"failed-download", EditionState::NotInstalled, texts::DownloadFailed, OnDisk::Nothing},
    {"failed-server-refused", EditionState::NotInstalled, texts::ServerRefused, OnDisk::Nothing},
    {"failed-insecure-address", EditionState::NotInstalled, texts::InsecureAddress, OnDisk::Nothing},
    {"failed-no-permission", EditionState::NotInstalled, texts::NoPermission, OnDisk::Nothing},
    {"failed-damaged", EditionState::NotInstalled, texts::Damaged, OnDisk::Nothing},
    {"failed-extract", EditionState::NotInstalled, texts::ExtractFailed, OnDisk::Nothing},
    {"failed-package-refused", EditionState::NotInstalled, texts::PackageRefused, OnDisk::Nothing},
    {"failed-no-space", EditionState::NotInstalled, texts::NoSpace, OnDisk::Nothing},
    // Install again and Uninstall.
    {"failed-version-unreadable", EditionState::NotInstalled, texts::VersionUnreadable, OnDisk::Unreadable},
    // Update again, Play and Uninstall.
    {"failed-update", EditionState::UpdateAvailable, texts::UpdateFailed, OnDisk::Version},
    {"failed-update-unreachable", EditionState::UpdateAvailable, texts::UpdateUnreachable, OnDisk::Version},
    {"failed-update-server-refused", EditionState::UpdateAvailable, texts::UpdateServerRefused, OnDisk::Version},
    {"failed-update-no-permission", EditionState::UpdateAvailable, texts::UpdateNoPermission, OnDisk::Version},
    {"failed-update-no-space", EditionState::UpdateAvailable, texts::UpdateNoSpace, OnDisk::Version},
    {"failed-update-damaged", EditionState::UpdateAvailable, texts::UpdateDamaged, OnDisk::Version},
    // Play, Check again and Uninstall.
    {"failed-update-check", EditionState::Ready, texts::UpdateCheckFailed, OnDisk::Version},
    // Play and Uninstall; a start may also fail while an update waits.
    {"failed-launch", EditionState::Ready, texts::LaunchFailed, OnDisk::Version},
    {"failed-launch-update-available", EditionState::UpdateAvailable, texts::LaunchFailed, OnDisk::Version},
    // Update again, Play and Uninstall.
    {"failed-update-no-space", EditionState::UpdateAvailable, texts::UpdateNoSpace, OnDisk::Version},
    // An interrupted update left the edition mixed: Update again and Uninstall.
    {"interrupted", EditionState::UpdateAvailable, texts::Interrupted, OnDisk::Version},
    // An uninstall told a notice: Install, or what the edition offered when it stayed.
    {"uninstalled-shortcut-kept", EditionState::NotInstalled, texts::ShortcutNotRemoved, OnDisk::Nothing},
    {"uninstalled-incomplete", EditionState::NotInstalled, texts::UninstallIncomplete, OnDisk::Nothing},
    {"uninstall-incomplete-ready", EditionState::Ready, texts::UninstallIncomplete, OnDisk::Version},
    // Uninstall again: beside Install where files were left, beside what the edition offered
    // where nothing could be deleted.
    {"uninstalled-leftovers", EditionState::NotInstalled, texts::UninstallIncomplete, OnDisk::Leftovers},
    {"uninstall-failed", EditionState::Ready, texts::UninstallFailed, OnDisk::Version},
    {"uninstall-failed-update-available", EditionState::UpdateAvailable, texts::UninstallFailed, OnDisk::Version},
    // Another launcher repairs the edition: nothing is offered.
    {"waiting", EditionState::Waiting, {}, OnDisk::Version},
};

bool Inside(Rect r, Rect box) {
    const float slack = 0.5f;
    return r.x >= box.x - slack && r.y >= box.y - slack && r.XMax() <= box.XMax() + slack && r.YMax() <= box.YMax() + slack;
}

bool Overlap(Rect a, Rect b) {
    const float slack = 0.5f;
    return a.x + slack < b.XMax() && b.x + slack < a.XMax() && a.y + slack < b.YMax() && b.y + slack < a.YMax();
}

Rect Intersection(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.XMax(), b.XMax()), y1 = std::min(a.YMax(), b.YMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

std::string Describe(Rect r) {
    std::ostringstream out;
    out << '(' << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height << ')';
    return out.str();
}

// The box of what a text draws (its glyphs but spaces), cut to its clip; nothing for a text
// that is invisible or draws no glyph.
std::optional<Rect> InkBox(const DrawItem& item) {
    if (!item.isText || item.text.color.a < 0.05f) return std::nullopt;
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& glyph : item.text.glyphs) {
        if (glyph.codePoint == U' ') continue;
        float gx1 = glyph.x + glyph.advance, gy1 = glyph.y + item.text.lineHeight;
        x0 = any ? std::min(x0, glyph.x) : glyph.x;
        y0 = any ? std::min(y0, glyph.y) : glyph.y;
        x1 = any ? std::max(x1, gx1) : gx1;
        y1 = any ? std::max(y1, gy1) : gy1;
        any = true;
    }
    if (!any) return std::nullopt;
    Rect box = Intersection({x0, y0, x1 - x0, y1 - y0}, item.clip);
    return box.width > 0 && box.height > 0 ? std::optional<Rect>(box) : std::nullopt;
}

std::optional<Rect> MeshBox(const DrawItem& item) {
    if (item.isText || item.mesh.vertices.empty()) return std::nullopt;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, alpha = 0;
    for (const auto& v : item.mesh.vertices) {
        x0 = std::min(x0, v.position.x), y0 = std::min(y0, v.position.y);
        x1 = std::max(x1, v.position.x), y1 = std::max(y1, v.position.y);
        alpha = std::max(alpha, v.color.a);
    }
    if (alpha < 0.05f) return std::nullopt;
    return Intersection({x0, y0, x1 - x0, y1 - y0}, item.clip);
}

// What may lie over a text on purpose: nothing; an overlay's shape (texts still must not overlap
// each other); anything (an open list hides what lies below it).
enum class Over { Nothing, Shapes, Anything };

// What is wrong with a drawn screen.
std::vector<std::string> Faults(const engine::DrawList& list, const std::set<std::string>& mayShorten, Over over) {
    std::vector<std::string> faults;
    const auto& items = list.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto box = InkBox(items[i]);
        if (!box) continue;
        const auto& run = items[i].text;
        const std::string name = "\"" + run.text + "\"";
        if (items[i].clip == engine::Unclipped) {
            if (!Inside(*box, run.rect)) faults.push_back(name + " runs out of its box " + Describe(run.rect) + ": " + Describe(*box));
        } else if (run.caret && !Inside(*run.caret, items[i].clip)) {
            faults.push_back(name + ": its caret " + Describe(*run.caret) + " is out of sight " + Describe(items[i].clip));
        }
        bool shortened = std::any_of(run.glyphs.begin(), run.glyphs.end(), [](const auto& g) { return g.index < 0; });
        if (shortened && !mayShorten.count(run.text)) faults.push_back(name + " is shortened to fit " + Describe(run.rect));
        if (over == Over::Anything) continue;
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            auto other = items[j].isText ? InkBox(items[j]) : over == Over::Nothing ? MeshBox(items[j]) : std::nullopt;
            if (other && Overlap(*box, *other))
                faults.push_back(name + " " + Describe(*box) + " is overlapped by " +
                                 (items[j].isText ? "\"" + items[j].text.text + "\"" : std::string("a shape")) + " " + Describe(*other));
        }
    }
    return faults;
}

// Every text of the language's resources whose key starts with one of the prefixes, with "{0}"
// filled in.
std::vector<std::string> Messages(const std::string& language, std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(fs::path(LAUNCHER_SOURCE_DIR) / "resources" / language)) {
        auto table = LocalizationManager::Parse(testsupport::ReadFile(entry.path()));
        if (!table) continue;
        for (const auto& [key, text] : *table)
            for (std::string_view prefix : prefixes)
                if (key.starts_with(prefix)) {
                    // The download's percent as the language writes it; elsewhere a number.
                    std::string filled = text;
                    const std::string value = key == launchercore::SelfUpdatePanel::ProgressKey
                                                  ? launchercore::LocalizableText::Percent(100).Resolve()
                                                  : "100";
                    if (auto at = filled.find("{0}"); at != std::string::npos) filled.replace(at, 3, value);
                    texts.push_back(filled);
                }
    }
    return texts;
}

class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::UseLauncherFolders(dir.Path(), "");
        engine::Application::SetPersistentDataPath(dir / "persistent");
        engine::Screen::SetCurrentResolution({1920, 1080, 60});
        if (const char* folder = std::getenv("SCREEN_FIT_SHOTS")) {
            xvfb = std::make_unique<testsupport::Xvfb>("1920x1080x24");
            ASSERT_TRUE(xvfb->Running()) << xvfb->Problem();
            environment.Set("DISPLAY", xvfb->Display());
            environment.Set("LIBGL_ALWAYS_SOFTWARE", "1");
            shots = folder;
            fs::create_directories(shots);
            auto backend = std::make_unique<engine::render::WindowBackend>("Corvessa");
            window = backend.get();
            engine::Player::SetRenderBackend(std::move(backend));
        } else {
            engine::Player::SetRenderBackend(std::make_unique<MeasuringBackend>());
        }
        // Nothing answers: no newer launcher, no remembered sign-in, editions not installed.
        auto config = launchercore::DeploymentConfig::Current();
        config.LauncherVersionUrl = "https://127.0.0.1:9/launcher/version.txt";
        config.FirstEdition.PatchListUrl = config.SecondEdition.PatchListUrl = "https://127.0.0.1:9/patchlist.txt";
        LauncherScene::Build(config);
        ASSERT_TRUE(testsupport::FramesUntil([] { return UiDriver::IsVisible(Paths::Form); })) << UiDriver::Outline();
    }
    void TearDown() override { LocalizationManager::Instance().Load("en"); }

    static engine::Ref<engine::Text> Label(const std::string& path) {
        auto object = UiDriver::Find(path);
        return object ? object->GetComponent<engine::Text>() : engine::Ref<engine::Text>();
    }

    // Settles the screen, then checks it; with a window, `shoot` photographs it too.
    void Check(const std::string& language, const std::string& state, const std::set<std::string>& mayShorten = {},
               Over over = Over::Nothing, bool shoot = true) {
        ui.RunFrames(3);
        for (const auto& fault : Faults(engine::UiFrame::LastDrawn(), mayShorten, over))
            ADD_FAILURE() << language << ", " << state << ": " << fault;
        if (window && shoot) window->SaveScreenshot(shots / (language + "-" + state + ".png"));
    }
    // Checks the screen with each of the texts in turn (photographed with the longest).
    void CheckEach(const std::string& language, const std::string& state, const std::vector<std::string>& texts,
                   const std::function<void(const std::string&)>& show, const std::set<std::string>& mayShorten = {}) {
        auto longest = std::max_element(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            show(*it);
            Check(language, state, mayShorten, Over::Nothing, it == longest);
        }
    }
    void CheckDropdownOpen(const std::string& language, const char* path, const std::string& state,
                           const std::set<std::string>& mayShorten = {}) {
        ui.Click(path);
        auto list = UiDriver::Find("Launcher/Dropdown List/List");
        ASSERT_TRUE(list) << language << ", " << state;
        Rect at = list->Transform().WorldRect();
        EXPECT_TRUE(Inside(at, {0, 0, LauncherScene::ReferenceSize.x, LauncherScene::ReferenceSize.y}))
            << language << ", " << state << ": the list lies at " << Describe(at);
        Check(language, state, mayShorten, Over::Anything);
        ui.PressKey(engine::Key::Escape);
        ui.RunFrames(1);
        EXPECT_FALSE(UiDriver::Find("Launcher/Dropdown List")) << language << ", " << state;
    }

    void SignInStates(const std::string& language) {
        auto panel = UiDriver::Find("Launcher/MainInterface/LoginPanel")->GetComponent<launchercore::LoginPanel>();
        Check(language, "sign-in");
        using launchercore::LoginPanel;
        for (const char* key : {LoginPanel::ErrorKey, LoginPanel::UnavailableKey, LoginPanel::NotForgottenKey,
                                LoginPanel::EmailEmptyKey, LoginPanel::PasswordEmptyKey, LoginPanel::BothEmptyKey}) {
            panel->ErrorText->SetKey(key);
            Check(language, "sign-in-" + std::string(key));
        }
        panel->ErrorText->SetKey({});
        // A field shortens its text once it has lost the focus.
        std::string masks;
        for (std::size_t i = 0; i < LongPassword.size(); ++i) masks += engine::InputField::MaskCharacter;
        const std::set<std::string> inputs{LongEmail, LongPassword, masks};
        ui.Type(Paths::Email, LongEmail);
        ui.Type(Paths::Password, LongPassword);
        Check(language, "sign-in-long-inputs", inputs);
        ui.SetToggle(Paths::MaskToggle, false);
        Check(language, "sign-in-password-shown", inputs);
        ui.SetToggle(Paths::MaskToggle, true);
        engine::EventSystem::SetSelected({});
        Check(language, "sign-in-long-inputs-unfocused", inputs);
        CheckDropdownOpen(language, Paths::SignInLanguage, "sign-in-languages", inputs);
        UiDriver::Find(Paths::Email)->GetComponent<engine::InputField>()->SetText({});
        UiDriver::Find(Paths::Password)->GetComponent<engine::InputField>()->SetText({});
        panel->ShowBusy();
        Check(language, "sign-in-busy", {}, Over::Shapes);
        panel->HideBusy();
    }

    void SelfUpdateStates(const std::string& language) {
        auto mainInterface = UiDriver::Find(Paths::MainInterface);
        auto selfUpdate = UiDriver::Find(Paths::SelfUpdate);
        mainInterface->SetActive(false);
        selfUpdate->SetActive(true);
        UiDriver::Find(Paths::UpdatePanel)->SetActive(true);
        auto status = Label(std::string(Paths::UpdatePanel) + "/StatusText");
        // Waiting for an answer (the busy indicator), then downloading (the bar).
        auto busy = UiDriver::Find(std::string(Paths::UpdatePanel) + "/BusyIndicator");
        auto bar = UiDriver::Find(std::string(Paths::UpdatePanel) + "/ProgressBar");
        auto progress = bar->GetComponent<launchercore::ProgressBar>();
        progress->Value = 0.42f;
        progress->Refresh();
        for (bool waiting : {true, false}) {
            busy->SetActive(waiting);
            bar->SetActive(!waiting);
            CheckEach(language, waiting ? "self-update" : "self-update-download", Messages(language, {"selfupdate."}),
                      [&](const std::string& text) { status->SetText(text); });
        }
        selfUpdate->SetActive(false);
        mainInterface->SetActive(true);
    }

    static void PutOnDisk(launchercore::EditionController& edition, OnDisk disk) {
        const fs::path file = edition.Config()->EditionVersionFile;
        const fs::path leftover = file.parent_path() / "Data" / "left.dat";
        fs::remove(file);
        fs::remove(leftover);
        if (disk == OnDisk::Leftovers) testsupport::WriteFile(leftover, "left");
        if (disk == OnDisk::Nothing || disk == OnDisk::Leftovers) return;
        const std::string version = disk == OnDisk::Version ? "1.0" : "not a version";
        const std::string& passPhrase = launchercore::DeploymentConfig::Current().PassPhrase;
        testsupport::WriteFile(file, launchercore::StringCipher::Encrypt(version, passPhrase));
    }

    void MainWindowStates(const std::string& language, launchercore::EditionController& edition) {
        for (const CardState& card : CardStates) {
            PutOnDisk(edition, card.disk);
            edition.Model.SetState(card.state, card.failure);
            Check(language, "main-" + std::string(card.name));
        }
        // Every message the card's status line may show; a failure takes its place in the failure
        // text, shown in the card states above.
        edition.Model.SetState(EditionState::Ready);
        std::vector<std::string> statuses = Messages(language, {"mainwindow.", "edition.", "patch."});
        for (const std::string& failure : Messages(language, {"edition.failure."})) std::erase(statuses, failure);
        CheckEach(language, "main-status", statuses, [&](const std::string& text) { Label(Paths::Status)->SetText(text); });
        Label(Paths::InstalledVersion)->SetText("10.20.300.4000");
        Check(language, "main-long-version");

        std::vector<std::string> progress = Messages(language, {"edition.", "patch."});
        const std::vector<std::string> longMessages = LongMessages();
        progress.insert(progress.end(), longMessages.begin(), longMessages.end());
        const std::set<std::string> mayShorten(longMessages.begin(), longMessages.end());
        PutOnDisk(edition, OnDisk::Nothing);
        edition.Model.SetState(EditionState::Installing);
        CheckEach(language, "main-installing", progress, [&](const std::string& text) {
            auto& package = edition.Model.PackageProgress;
            package.Title = text;
            package.Maximum = 100, package.Value = 42;
        }, mayShorten);
        PutOnDisk(edition, OnDisk::Version);
        edition.Model.SetState(EditionState::Updating);
        CheckEach(language, "main-updating", progress, [&](const std::string& text) {
            auto& update = edition.Model.UpdateProgress;
            update.Title = update.Detail = text;
            update.Maximum = update.Maximum2 = 100;
            update.Value = 30, update.Value2 = 70;
        }, mayShorten);
        // Downloads whose server stopped sending: their lines, as long as they get, read whole.
        using launchercore::EditionController;
        using launchercore::LocalizableText;
        const LocalizableText downloading = LocalizableText::Of(texts::DownloadingTitle);
        edition.Model.UpdateProgress.Title = downloading;
        edition.Model.UpdateProgress.Detail = EditionController::DownloadText(100, 123456789012, 123456789012, std::nullopt, true);
        Check(language, "main-updating-stalled");
        PutOnDisk(edition, OnDisk::Nothing);
        edition.Model.SetState(EditionState::Installing);
        edition.Model.PackageProgress.Title = downloading + std::string(texts::BeforePercent) + LocalizableText::Percent(100) +
                                              EditionController::WaitingText();
        Check(language, "main-installing-stalled");
        PutOnDisk(edition, OnDisk::Version);
        edition.Model.SetState(EditionState::Ready);
        CheckDropdownOpen(language, Paths::Language, "main-languages");
        PutOnDisk(edition, OnDisk::Nothing);
    }

    testsupport::TempDir dir{"screen-fit"};
    UiDriver ui;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    testsupport::Environment environment;
    engine::render::WindowBackend* window = nullptr;
    fs::path shots;
    testsupport::TestWorld world;
};

TEST_F(ScreenFitTest, EveryScreenFitsInEveryLanguage) {
    auto panel = UiDriver::Find("Launcher/MainInterface/LoginPanel")->GetComponent<launchercore::LoginPanel>();
    for (int i = 0; i < launchercore::AppInfo::LanguageCount; ++i) {
        const std::string language(launchercore::AppInfo::LanguageCodeAt(i));
        ui.Select(Paths::SignInLanguage, i);
        ASSERT_EQ(LocalizationManager::Instance().CurrentLanguage(), language);
        SignInStates(language);
        SelfUpdateStates(language);

        panel->Hide();
        panel->Window->Init();
        ASSERT_TRUE(testsupport::FramesUntil([] {
            return UiDriver::IsVisible(Paths::Install) || UiDriver::IsVisible(Paths::Launch);
        })) << UiDriver::Outline();
        for (const char* tab : {Paths::FirstTab, Paths::SecondTab}) {
            ui.Click(tab);
            MainWindowStates(language, *panel->Window->ShownController);
        }
        ui.Click(Paths::SignOut);
        ASSERT_TRUE(testsupport::FramesUntil([] { return UiDriver::IsVisible(Paths::Form); })) << UiDriver::Outline();
    }
}

}  // namespace
