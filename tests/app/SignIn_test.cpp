// ctest-labels: server
// The sign-in panel and the application controller on a small widget tree, against the
// account-service stand-in over HTTPS (test CA), driven through the UI driver like a user.
#include <gtest/gtest.h>

#include "engine/Analytics.h"
#include "engine/JsonUtility.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/AccountManager.h"
#include "launchercore/app/AppController.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/foundation/AppInfo.h"
#include "launchercore/foundation/SessionStore.h"
#include "platform/DataProtection.h"
#include "tests/app/EditionFixture.h"
#include "tests/support/AccountService.h"
#include "tests/support/Eventually.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UiDriver.h"

using namespace launchercore;
using testsupport::AccountService;
using testsupport::ReadFile;
using testsupport::UiDriver;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kEmail = "ada@example.com";
// The last letter lies outside ASCII and the words are separated by spaces, so typing, the token
// request and the remembered sign-in have to carry such text unchanged. TearDown searches the
// player log for this exact value.
const std::string kPassword = "correct horse ž";
const std::string kClientSecret = "sign-in test secret";
// Path of the form in the tree that Build creates: canvas, panel object, form. It is a plain
// character pointer, so callers wrap it in std::string before appending a child name such as
// "/Email".
constexpr const char* kForm = "Launcher/SignIn/Form";

// Fixture that gives each test its own folders, account service and deployment, while the widgets
// wait for Build. That gap lets a test first store a login, a profile or a service behaviour,
// which the panel then finds when it starts. A test drives the widgets through ui, lets frames run
// until the expected state appears, and compares it with what the service received and what
// SessionStore holds.
class SignInTest : public ::testing::Test {
protected:
    // The folders are redirected before anything is deployed or built, so the launcher's data,
    // keys, events and log land in the temporary folder. The service starts before its address is
    // passed to PointAt.
    SignInTest() {
        apptest::UseLauncherFolders(dir.Path());
        engine::Application::SetPersistentDataPath(dir / "data");
        engine::Application::SetCommonAppDataFolder(dir / "common");
        engine::Analytics::SetEventFile(dir / "events.jsonl");
        platform::DataProtection::SetKeyFolder(dir / "keys");
        service.Start();
        world.Deploy([](DeploymentConfig& config) {
            // The id and secret have to equal the ones given to the service member below. PointAt
            // deploys again and sets just the address and the time-out, so it relies on these two
            // values carrying over.
            config.ClientId = "launcher-test";
            config.ClientSecret = kClientSecret;
        });
        PointAt(service.BaseUrl());
    }
    // The account service's address and the answer time-out: the deployment's usual one, which a
    // busy machine never reaches, unless a test waits for the time-out.
    void PointAt(const std::string& baseUrl, long answerTimeoutSeconds = 30) {
        world.Deploy([&](DeploymentConfig& config) {
            config.AccountBaseUrl = baseUrl;
            config.AnswerTimeoutSeconds = answerTimeoutSeconds;
        });
    }
    ~SignInTest() override {
        // A sign-in left in flight would hold the launcher's account manager.
        service.ReleaseHeld();
        // The wait comes after the release because a held answer would keep the sign-in in flight.
        // It ends after five seconds at the latest and its result is not checked. The body runs
        // before the members are destroyed, so the service and the deployment still exist while
        // the sign-in finishes.
        testsupport::FramesUntil([] { return !AccountManager::Instance().SignInInFlight(); }, std::chrono::seconds(5));
    }
    // GoogleTest calls this after the test body, also when an assertion has failed, and before the
    // destructor. The search for secrets therefore covers failed sign-ins as well as successful
    // ones.
    void TearDown() override {
        std::string log = Log();
        EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password is in the player log";
        for (const auto& token : service.IssuedTokens()) EXPECT_EQ(log.find(token), std::string::npos) << "a token is in the log";
    }

    // The sign-in screen (with the contact button), the panel beside it, the window and the
    // controller. Every component starts in the next frame.
    void Build(bool withMaskToggle = true) {
        auto canvas = engine::Widgets::CreateCanvas("Launcher", {960, 720})->GetGameObject();
        screen = engine::Widgets::CreatePanel(canvas, "SignInScreen", {0, 0, 960, 720});
        auto contact = engine::Widgets::CreateButton(screen, "Contact", "Contact", {20, 660, 160, 32});

        auto panelObject = engine::Widgets::CreatePanel(canvas, "SignIn", {280, 160, 400, 400});
        auto form = engine::Widgets::CreatePanel(panelObject, "Form", {0, 0, 400, 400});
        // Starts hidden, so a visible form in a test shows that the panel itself opened it.
        form->SetActive(false);
        auto email = engine::Widgets::CreateInputField(form, "Email", "E-mail", {40, 40, 320, 32});
        auto password = engine::Widgets::CreateInputField(form, "Password", "Password", {40, 90, 320, 32});
        auto errorText = engine::Widgets::CreateText(form, "Error", "", {40, 140, 320, 40});
        auto signIn = engine::Widgets::CreateButton(form, "SignIn", "Sign in", {40, 190, 320, 36});
        auto link = engine::Widgets::CreateButton(form, "Website", "Website", {40, 240, 150, 30});
        std::vector<std::string> languages;
        // Keeps the order of AppInfo, so a position in the drop-down equals the language's index
        // there. The language test depends on this when it selects by IndexOfLanguage.
        for (int i = 0; i < AppInfo::LanguageCount; ++i) languages.emplace_back(AppInfo::LanguageCodeAt(i));
        auto language = engine::Widgets::CreateDropdown(form, "Language", languages, {210, 240, 150, 30});
        // The overlay comes last, so it lies above the form.
        auto busy = engine::Widgets::CreateImage(panelObject, "Busy", {0, 0, 400, 400}, {0, 0, 0, 0.5f});

        auto windowObject = engine::GameObject::Create("Window", canvas);
        auto content = engine::Widgets::CreatePanel(windowObject, "Content", {0, 0, 960, 720});
        // Hidden until the window opens. The MainWindow component sits on the parent object, which
        // stays active, so hiding the content does not switch the component off.
        content->SetActive(false);
        window = windowObject->AddComponent<MainWindow>();
        window->Content = content;
        // What the window wires when it opens; it shows no edition here.
        window->FirstTab = engine::Widgets::CreateToggle(content, "FirstTab", "First", {20, 20, 150, 30});
        window->SecondTab = engine::Widgets::CreateToggle(content, "SecondTab", "Second", {180, 20, 150, 30});
        window->FirstTabHighlight = engine::GameObject::Create("FirstHighlight", content);
        window->FirstTabHighlight2 = engine::GameObject::Create("FirstHighlight2", content);
        window->SecondTabHighlight = engine::GameObject::Create("SecondHighlight", content);
        window->SecondTabHighlight2 = engine::GameObject::Create("SecondHighlight2", content);
        window->LogoutButton = engine::Widgets::CreateButton(content, "SignOut", "Sign out", {800, 20, 140, 30});
        window->FirstLinkButton = engine::Widgets::CreateButton(content, "FirstLink", "Web", {20, 660, 140, 30});
        window->SecondLinkButton = engine::Widgets::CreateButton(content, "SecondLink", "Help", {180, 660, 140, 30});
        window->LanguageDropdown = engine::Widgets::CreateDropdown(content, "Language", {"en"}, {800, 660, 140, 30});
        window->BusyIndicator = engine::GameObject::Create("BusyIndicator", content);

        panel = panelObject->AddComponent<LoginPanel>();
        panel->BusyOverlay = busy->GetGameObject()->AddComponent<engine::CanvasGroup>();
        // The outer object, which holds both the form and the overlay. Form is set separately
        // because the overlay has to cover the form while both belong to the same visible panel.
        panel->Panel = panelObject;
        panel->Form = form;
        panel->EmailField = email;
        panel->PasswordField = password;
        // Without the toggle the reference stays empty, and the panel has to start and work in
        // that state.
        if (withMaskToggle) panel->MaskToggle = engine::Widgets::CreateToggle(form, "Mask", "Hide", {40, 290, 320, 24});
        panel->ErrorText = errorText->GetGameObject()->AddComponent<LocalizedText>();
        panel->SignInButton = signIn;
        panel->LinkButton = link;
        panel->LanguageDropdown = language;
        panel->Window = window;
        // The two refer to each other: a sign-in on the panel opens the window, and a sign-out in
        // the window brings the panel back.
        window->SignInPanel = panel;

        controller = engine::GameObject::Create("App")->AddComponent<AppController>();
        controller->SignInScreenObject = screen;
        controller->LinkButton = contact;
        controller->SignInPanel = panel;

        // What the window and the panel looked like when the event was raised.
        panel->LoggedIn.Add([this] {
            // Copies both flags while the event is being raised. By the time a test looks, the
            // panel is hidden and the window is initialised, so the order could no longer be seen
            // from the objects.
            loggedInSeen.push_back({panel->Shown, window->Initialised});
        });
    }

    // Reads the whole log afresh on each call. A log file that does not exist yet counts as empty
    // text.
    std::string Log() const { return fs::exists(dir / "player.log") ? ReadFile(dir / "player.log") : ""; }
    // Counts the sign-in attempts that reached the service, refused ones included. The number
    // grows over the whole test, so a test with several rounds compares it with an earlier
    // reading.
    size_t TokenRequests() const { return service.Requests(AccountService::Endpoint::Token).size(); }
    void TypeCredentials(const std::string& email, const std::string& password) {
        ui.Type(std::string(kForm) + "/Email", email);
        ui.Type(std::string(kForm) + "/Password", password);
    }
    // Until the window is initialised and shows its content.
    bool WaitForWindow() {
        return testsupport::FramesUntil([&] { return window->Initialised && UiDriver::IsVisible("Launcher/Window/Content"); });
    }
    static std::string Localized(const char* key) { return LocalizationManager::Instance().Get(key); }
    // Until the form waits for the user with this error text.
    bool WaitForFormWithError(const std::string& error) {
        // The three conditions must hold in the same frame. The form and an old error text may be
        // there already when a new attempt begins, so the overlay has to be gone as well. An empty
        // error string waits for a bare form.
        return testsupport::FramesUntil([&] {
            return UiDriver::IsVisible(kForm) && !UiDriver::IsVisible("Launcher/SignIn/Busy") &&
                   UiDriver::Text(std::string(kForm) + "/Error") == error;
        });
    }
    // Gives a pair only when both the e-mail and the password are stored; if either is missing,
    // the result is empty. The return value of TryGetSavedLogin is not used, the two outputs
    // decide.
    static std::optional<std::pair<std::string, std::string>> Remembered() {
        std::optional<std::string> email, password;
        SessionStore::TryGetSavedLogin(email, password);
        if (!email || !password) return std::nullopt;
        return std::pair{*email, *password};
    }

    // Declared first and so destroyed last: the members below may still use files in this folder
    // while they are torn down.
    testsupport::TempDir dir{"sign-in"};
    AccountService service{{testsupport::TestCa::Instance().CertFile(), testsupport::TestCa::Instance().KeyFile()},
                           "launcher-test",
                           kClientSecret,
                           {{kEmail, kPassword, "Ada Lovelace"}}};
    UiDriver ui;
    engine::Ref<engine::GameObject> screen;
    engine::Ref<LoginPanel> panel;
    engine::Ref<MainWindow> window;
    engine::Ref<AppController> controller;
    struct Moment {
        bool panelShown, windowInitialised;
    };
    // One entry for each time LoggedIn is raised, in order. An empty list means that the event was
    // not raised.
    std::vector<Moment> loggedInSeen;
    // Declared last, so it is destroyed first, while the service and the temporary folder still
    // exist.
    testsupport::TestWorld world;
};

}  // namespace

// Follows one sign-in from the typed form to the open window, then shows the panel again. The
// moment recorded by the listener proves the order: event first, then the panel hides and the
// window opens.
TEST_F(SignInTest, AFormSignInRaisesLoggedInThenHidesThePanelAndOpensTheWindow) {
    Build();
    // Components start in the next frame, so the form is not there right after Build.
    ui.RunFrames(2);
    ASSERT_TRUE(UiDriver::IsVisible(kForm)) << UiDriver::Outline();
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SignIn/Busy")) << "no sign-in is running";
    EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Email"), "");

    TypeCredentials(kEmail, kPassword);
    EXPECT_TRUE(ui.Click(std::string(kForm) + "/SignIn").reached) << UiDriver::Outline();
    ASSERT_TRUE(WaitForWindow()) << Log();

    ASSERT_EQ(loggedInSeen.size(), 1u);
    EXPECT_TRUE(loggedInSeen[0].panelShown) << "raised before the panel hides";
    EXPECT_FALSE(loggedInSeen[0].windowInitialised) << "raised before the window opens";
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SignIn"));
    EXPECT_FALSE(panel->Shown);
    EXPECT_FALSE(screen->ActiveSelf()) << "the controller closes the sign-in screen";
    EXPECT_EQ(Remembered(), (std::pair{kEmail, kPassword})) << "the sign-in is remembered on this device";
    EXPECT_EQ(TokenRequests(), 1u);

    // Shown again after a sign-out: the stored profile's e-mail, an empty password.
    SessionStore::SaveLogin(std::nullopt, std::nullopt);
    panel->Show();
    ui.RunFrames(1);
    EXPECT_TRUE(UiDriver::IsVisible(kForm));
    // The remembered sign-in was just cleared, so the address can no longer come from there; the
    // profile stored by the first sign-in supplies it.
    EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Email"), kEmail);
    EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Password"), "");
    EXPECT_EQ(TokenRequests(), 1u) << "nothing remembered: no automatic sign-in";
}

// The login is saved before Build, so the panel finds it when it starts and signs in by itself.
// This path opens the window without raising LoggedIn, which sets it apart from a sign-in through
// the form.
TEST_F(SignInTest, ARememberedSignInOpensTheWindowWithoutInputAndRaisesNothing) {
    SessionStore::SaveLogin(kEmail, kPassword);
    Build();
    // A single frame starts the panel and its sign-in. The overlay is checked here, before further
    // frames can take in the answer and open the window.
    ui.RunFrames(1);
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/SignIn/Busy")) << "the overlay covers the panel while signing in";
    EXPECT_FALSE(ui.Click(std::string(kForm) + "/SignIn").reached) << "nothing to click while signing in";
    ASSERT_TRUE(WaitForWindow()) << Log();

    EXPECT_TRUE(loggedInSeen.empty());
    // The controller closes this screen in response to LoggedIn. As the event is not raised here,
    // the object stays active.
    EXPECT_TRUE(screen->ActiveSelf()) << "the sign-in screen object keeps its state";
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SignIn"));
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SignIn/Busy"));
    EXPECT_EQ(TokenRequests(), 1u);
    ASSERT_TRUE(AccountManager::Instance().Token());
    EXPECT_TRUE(SessionStore::LoadToken()) << "the session is stored";
}

// Each round starts a fresh panel with a remembered sign-in that cannot succeed. The form must
// come back, and the stored login must survive, whether the service refuses it or cannot answer.
TEST_F(SignInTest, AFailedAutomaticSignInShowsTheFormAndKeepsTheRememberedSignIn) {
    struct Case {
        const char* name;
        AccountService::Behaviour token;
        const char* errorKey;  // nullptr: a bare form
        long answerTimeoutSeconds = 30;
    };
    // Fields left out keep their defaults. In the first case the service behaves normally and
    // refuses the password, because it differs from the account's. That yields a form without an
    // error text, while the other two cases name the service as unavailable.
    const Case cases[] = {
        {"an old password", {}, nullptr},
        {"the service down", {.Status = 503, .Body = "{}"}, LoginPanel::UnavailableKey},
        {"no answer in time", {.Delay = AccountService::UntilReleased}, LoginPanel::UnavailableKey, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.Set(AccountService::Endpoint::Token, c.token);
        PointAt(service.BaseUrl(), c.answerTimeoutSeconds);
        // Behaviour, time-out and login must all be in place before Build, since the sign-in
        // begins with the panel's start and no click follows.
        SessionStore::SaveLogin(kEmail, "an old password");
        Build();
        ASSERT_TRUE(WaitForFormWithError(c.errorKey ? Localized(c.errorKey) : "")) << UiDriver::Outline() << Log();
        EXPECT_NE(Log().find("[error] The automatic sign-in failed"), std::string::npos) << Log();
        EXPECT_EQ(Remembered(), (std::pair{kEmail, std::string("an old password")})) << "tried again at the next start";
        EXPECT_FALSE(window->Initialised);
        // In the third case the launcher has given up after one second, but the service still
        // holds the request. Releasing it here keeps it out of the next round and the teardown.
        service.ReleaseHeld();
        engine::Scene::DestroyAll();
    }
}

TEST_F(SignInTest, AFailedSignInSaysWhetherTheCredentialsOrTheServiceFailedAndCanBeTriedAgain) {
    // A service that answers without end.
    testsupport::ScriptedHttpServer endless(testsupport::TlsFiles{testsupport::TestCa::Instance().CertFile(),
                                                                  testsupport::TestCa::Instance().KeyFile()});
    // It uses the same certificate as the account service, so the connection succeeds and the
    // failure comes from an answer that does not finish.
    endless.Post(AccountService::TokenPath, [](const httplib::Request&, httplib::Response& response) {
        testsupport::ScriptedHttpServer::ServeEndless(response);
    });
    endless.Start();
    // The port is free and nothing is started on it, so the connection itself fails and no HTTP
    // status arrives.
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/";

    struct Case {
        const char* name;
        std::string password;
        AccountService::Behaviour token;
        std::string baseUrl;  // empty: the service
        const char* errorKey;
        long answerTimeoutSeconds = 30;
    };
    // Only the refused password leads to the credentials error. A 5xx status, an answer without a
    // token, a time-out and a failed connection all count as the service being unavailable,
    // although the password is right in those cases.
    const Case cases[] = {
        {"a wrong password", "wrong", {}, "", LoginPanel::ErrorKey},
        {"the service down", kPassword, {.Status = 503, .Body = "{}"}, "", LoginPanel::UnavailableKey},
        {"a server fault", kPassword, {.Status = 500, .Body = "{}"}, "", LoginPanel::UnavailableKey},
        {"a grant without an access token", kPassword, {.Body = R"({"unexpected":true})"}, "", LoginPanel::UnavailableKey},
        {"no answer in time", kPassword, {.Delay = AccountService::UntilReleased}, "", LoginPanel::UnavailableKey, 1},
        {"an answer without end", kPassword, {}, endless.BaseUrl(), LoginPanel::UnavailableKey, 1},
        {"nothing listening", kPassword, {}, nowhere, LoginPanel::UnavailableKey},
    };
    // One panel serves all cases, so each attempt also shows that the failure before it left the
    // form usable.
    Build();
    ui.RunFrames(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the behaviour of the previous case; an empty one brings back normal answers.
        // The address is set again as well, so a case with an empty baseUrl returns to the account
        // service.
        service.Set(AccountService::Endpoint::Token, c.token);
        PointAt(c.baseUrl.empty() ? service.BaseUrl() : c.baseUrl, c.answerTimeoutSeconds);
        TypeCredentials(kEmail, c.password);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(ui.Click(std::string(kForm) + "/SignIn").reached) << "the form takes the next attempt";
        ASSERT_TRUE(WaitForFormWithError(Localized(c.errorKey))) << UiDriver::Outline() << Log();
        // Checks the cases with a one-second limit. The bound of 20 seconds lies below the usual
        // 30, so passing it means the short limit was in force, with 19 seconds to spare for a
        // slow machine. For the endless answer, the limit has to end an exchange whose reply has
        // already begun.
        if (c.answerTimeoutSeconds < 30) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the set time-out, not the usual one";
        }
        EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Password"), c.password);
        EXPECT_FALSE(window->Initialised);
        service.ReleaseHeld();
    }
    // After seven failures, a normal service and the right password must still open the window
    // from the same form.
    service.ResetBehaviours();
    PointAt(service.BaseUrl());
    TypeCredentials(kEmail, kPassword);
    ui.Click(std::string(kForm) + "/SignIn");
    EXPECT_TRUE(WaitForWindow()) << Log();
}

// Signs in and out twice, the second time with a data folder that cannot be written. Forgetting
// the stored login then fails, and the user is told so, but the session must end all the same and
// the kept login must not sign the user straight back in.
TEST_F(SignInTest, SignOutEndsTheSessionEvenWhenTheRememberedSignInCannotBeForgotten) {
    struct Case {
        const char* name;
        bool readOnly;
    };
    for (const Case& c : {Case{"a writable data folder", false}, Case{"a read-only data folder", true}}) {
        SCOPED_TRACE(c.name);
        Build();
        ui.RunFrames(2);
        TypeCredentials(kEmail, kPassword);
        ui.Click(std::string(kForm) + "/SignIn");
        ASSERT_TRUE(WaitForWindow()) << Log();
        ASSERT_TRUE(Remembered());
        // Held in an optional so that the folder is read-only just for the sign-out: the guard
        // begins after the login has been stored and ends before the next round, or when a failed
        // assertion leaves the scope.
        std::optional<testsupport::ReadOnlyFolder> readOnly;
        if (c.readOnly) {
            readOnly.emplace(dir / "data");
            if (!readOnly->Effective()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
        }
        // The service lives through both rounds, so its counts carry on. In the second round one
        // logout has already been recorded, and the wait below looks for two.
        const size_t tokenRequests = TokenRequests();
        const size_t logouts = service.Requests(AccountService::Endpoint::Logout).size();

        EXPECT_TRUE(ui.Click("Launcher/Window/Content/SignOut").reached) << UiDriver::Outline();
        ASSERT_TRUE(WaitForFormWithError(c.readOnly ? Localized(LoginPanel::NotForgottenKey) : "")) << UiDriver::Outline() << Log();
        // The form can be back before the logout request has arrived, so this waits separately for
        // one more request and for the token to be gone.
        EXPECT_TRUE(testsupport::FramesUntil([&] {
            return service.Requests(AccountService::Endpoint::Logout).size() == logouts + 1 &&
                   !AccountManager::Instance().Token();
        })) << "the session ends";
        // Gives an unwanted automatic sign-in time to reach the service before the count is
        // compared.
        ui.RunFrames(20);
        EXPECT_EQ(TokenRequests(), tokenRequests) << "no sign-in from the remembered one";
        EXPECT_FALSE(window->Initialised);
        EXPECT_TRUE(UiDriver::IsVisible(kForm));
        // The writable folder must have lost the login and the read-only one must still have it.
        // In the second case this shows that a login was there to be used and was left alone.
        EXPECT_EQ(Remembered().has_value(), c.readOnly);
        readOnly.reset();
        engine::Scene::DestroyAll();
    }
}

TEST_F(SignInTest, AWrongPasswordShowsTheLocalizedErrorAndKeepsTheFields) {
    Build();
    ui.RunFrames(2);
    TypeCredentials(kEmail, "wrong");
    ui.Click(std::string(kForm) + "/SignIn");
    const std::string expected = LocalizationManager::Instance().Get(LoginPanel::ErrorKey);
    // An empty translation would match the empty error text at once, and the wait below would pass
    // without any answer.
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(testsupport::FramesUntil([&] { return UiDriver::Text(std::string(kForm) + "/Error") == expected; }))
        << UiDriver::Outline() << Log();

    EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Email"), kEmail);
    EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Password"), "wrong");
    EXPECT_FALSE(UiDriver::IsVisible("Launcher/SignIn/Busy"));
    EXPECT_TRUE(UiDriver::IsVisible(kForm));
    EXPECT_FALSE(window->Initialised);
    EXPECT_TRUE(loggedInSeen.empty());
    // A refused sign-in must not be remembered, or the next start would try it automatically.
    EXPECT_FALSE(Remembered());

    // The next attempt clears the error when it starts and succeeds.
    panel->PasswordField->SetText(kPassword);
    // Just the password was replaced; the e-mail still comes from the field, which the failed
    // attempt left filled. The error is checked directly after the click, without waiting for the
    // answer.
    ui.Click(std::string(kForm) + "/SignIn");
    EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Error"), "");
    EXPECT_TRUE(WaitForWindow()) << Log();
}

// Holds the service's answer so that the first sign-in stays open, then tries to start another by
// key, by click and by a direct call. One token request and one event at the end show that none of
// them got through.
TEST_F(SignInTest, ASignInInFlightIgnoresFurtherClicksAndEnter) {
    Build();
    ui.RunFrames(2);
    service.Set(AccountService::Endpoint::Token, {.Delay = AccountService::UntilReleased});
    TypeCredentials(kEmail, kPassword);
    ui.PressKey(engine::Key::Enter);  // Enter in the password field signs in
    ASSERT_TRUE(testsupport::FramesUntil([&] { return TokenRequests() == 1; })) << "Enter sent no sign-in";
    EXPECT_TRUE(UiDriver::IsVisible("Launcher/SignIn/Busy"));

    ui.PressKey(engine::Key::Enter);
    auto second = ui.Click(std::string(kForm) + "/SignIn");
    EXPECT_EQ(second.hitPath, "Launcher/SignIn/Busy") << "the overlay takes the click";
    EXPECT_FALSE(second.reached);
    // Calls the handler directly and so bypasses the overlay. The panel itself has to refuse a
    // second sign-in while one is running.
    panel->OnLoginClicked();  // even a click that got through
    ui.RunFrames(20);
    // The behaviour is reset before the release, so any later request is answered normally and
    // would appear in the count instead of being held.
    service.ResetBehaviours();
    service.ReleaseHeld();
    ASSERT_TRUE(WaitForWindow()) << Log();
    EXPECT_EQ(TokenRequests(), 1u);
    EXPECT_EQ(loggedInSeen.size(), 1u);
}

TEST_F(SignInTest, TheMaskToggleShowsAndHidesThePassword) {
    Build();
    ui.RunFrames(2);
    // The text child is what the user sees. The field's own text stays the typed password while
    // masked, as other tests read it, so the masking has to be checked here.
    const std::string label = std::string(kForm) + "/Password/Text";
    EXPECT_TRUE(panel->MaskToggle->IsOn()) << "masked at start";
    ui.Type(std::string(kForm) + "/Password", "secret");
    std::string masks;
    // One mask for each of the six letters in "secret".
    for (int i = 0; i < 6; ++i) masks += engine::InputField::MaskCharacter;
    EXPECT_EQ(UiDriver::Text(label), masks);

    ui.SetToggle(std::string(kForm) + "/Mask", false);
    EXPECT_EQ(UiDriver::Text(label), "secret") << "plain at once";
    ui.SetToggle(std::string(kForm) + "/Mask", true);
    EXPECT_EQ(UiDriver::Text(label), masks);
}

// Stores a profile, builds the panel and looks at the e-mail field. A profile that cannot be read
// must leave the field empty, be removed from the store and be logged as an error.
TEST_F(SignInTest, TheFormShowsTheStoredProfilesEmailAndDropsAnUnreadableProfile) {
    struct Case {
        const char* name;
        std::optional<std::string> profile;
        std::string shown;
        bool kept;
    };
    UserProfile stored;
    stored.Email = "grace@example.com";
    // The second text is cut off and is no JSON at all; the third is valid JSON, but its e-mail is
    // a number. Both must end in the same way. The good profile is written with ToJson.
    const Case cases[] = {
        {"a stored profile", engine::JsonUtility::ToJson(stored), "grace@example.com", true},
        {"not a JSON object", std::string("[1, 2"), "", false},
        {"a member of the wrong kind", std::string(R"({"email": 42})"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStore::SaveProfile(c.profile);
        // The log grows over the rounds. Cutting it at this length leaves the lines of the current
        // case; otherwise the third case would find the error logged by the second.
        const size_t logMark = Log().size();
        Build();
        ui.RunFrames(2);
        EXPECT_TRUE(UiDriver::IsVisible(kForm));
        EXPECT_EQ(UiDriver::Text(std::string(kForm) + "/Email"), c.shown);
        EXPECT_EQ(SessionStore::LoadProfile().has_value(), c.kept);
        const std::string log = Log().substr(logMark);
        // The comparison works in both directions: a dropped profile must have logged the error,
        // and a kept one must not have.
        EXPECT_EQ(log.find("[error] The stored profile cannot be read") != std::string::npos, !c.kept) << log;
        engine::Scene::DestroyAll();
    }
}

TEST_F(SignInTest, TheControllerRecordsTheStartAndTheLinksOpenTheirAddresses) {
    const fs::path record = dir / "opened";
    const fs::path opener = dir / "opener";
    // The script writes its first argument to a temporary name and then renames it. The record
    // therefore appears complete, and a test that sees the file can read it at once. The printf
    // format adds no line break, so the text can be compared exactly.
    WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                          record.string() + "'\n");
    // The script needs the execute permission to be started as the URL opener.
    fs::permissions(opener, fs::perms::owner_all);
    engine::Application::SetUrlOpener(opener);
    Build(false);  // a panel without a mask toggle works as well
    ui.RunFrames(2);
    EXPECT_NE(Log().find(AppController::StartupEvent), std::string::npos) << "the start-up event is recorded";

    EXPECT_TRUE(ui.Click("Launcher/SignInScreen/Contact").reached);
    // The opener is a separate process, so its file may appear some time after the click has
    // returned.
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(ReadFile(record), "mailto:support@corvessa.example?subject=Corvessa%20Launcher");

    // The panel's link opens the current language's address.
    fs::remove(record);
    const std::string website = LocalizationManager::Instance().Get(LoginPanel::LinkKey);
    // Makes sure that the translation is a real web address before it serves as the expected value
    // below.
    ASSERT_TRUE(website.starts_with("https://")) << website;
    EXPECT_TRUE(ui.Click(std::string(kForm) + "/Website").reached);
    // The earlier record was removed before this click. Otherwise this wait would end at once and
    // the mail address would be read again.
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(ReadFile(record), website);

    // ShowLogin(true) does nothing; ShowLogin(false) brings the screen and the panel back.
    controller->OnLoggedIn();
    // OnLoggedIn was called directly, without a sign-in, to close the screen and the panel. That
    // gives the two ShowLogin calls a closed state to start from.
    EXPECT_FALSE(screen->ActiveSelf());
    EXPECT_FALSE(panel->Shown);
    controller->ShowLogin(true);
    EXPECT_FALSE(screen->ActiveSelf());
    controller->ShowLogin(false);
    EXPECT_TRUE(screen->ActiveSelf());
    EXPECT_TRUE(panel->Shown);
}

// Loads a language before the panel exists and expects the drop-down to take it over, then changes
// it through the drop-down. The selected value is an index into AppInfo's list, which is also the
// order of the options.
TEST_F(SignInTest, TheLanguageDropDownShowsTheCurrentLanguageAndLoadsTheChosenOne) {
    LocalizationManager::Instance().Load("de");
    Build();
    ui.RunFrames(2);
    EXPECT_EQ(panel->LanguageDropdown->Value(), AppInfo::IndexOfLanguage("de")) << "shown without a reload";
    EXPECT_EQ(LocalizationManager::Instance().CurrentLanguage(), "de");

    ui.Select(std::string(kForm) + "/Language", AppInfo::IndexOfLanguage("cs"));
    EXPECT_EQ(LocalizationManager::Instance().CurrentLanguage(), "cs");
    // Index 0 is English in AppInfo's list, so this also covers going back to the first entry.
    ui.Select(std::string(kForm) + "/Language", 0);
    EXPECT_EQ(LocalizationManager::Instance().CurrentLanguage(), "en");
}
