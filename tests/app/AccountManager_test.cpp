// ctest-labels: server
// The account manager against the account-service stand-in over HTTPS (private test CA): signing
// in, the remembered sign-in and signing out, driven frame by frame like the player drives it.
#include "launchercore/app/AccountManager.h"

#include <gtest/gtest.h>

#include "engine/JsonUtility.h"
#include "launchercore/foundation/SessionStore.h"
#include "tests/app/AccountFixture.h"
#include "tests/support/NginxServer.h"

using namespace accounttest;

// Drives an account manager through sign-in, restart and sign-out, and after each step compares
// three places: the manager's memory, the session store on disk and the service's own record of
// requests and live tokens. Calls only start the work, so a test runs frames until its outcome
// object has counted a callback and then reads the results. Login fills memory alone; SaveTokens
// must follow it before anything is expected in the store, whereas AutoLogin reads the store and
// writes it back itself. Requests pile up in the service for the length of a test, so counts are
// totals or differences from an earlier count.
TEST_F(AccountTest, LoginSignsInWithoutStoringAndSaveTokensStores) {
    SignIn(manager);
    ASSERT_TRUE(manager.Token());
    ASSERT_TRUE(manager.Profile());
    EXPECT_EQ(manager.Profile()->Email, kEmail);
    EXPECT_TRUE(service.IsActive(manager.Token()->AccessToken));
    EXPECT_FALSE(SessionStore::LoadToken());
    manager.SaveTokens();
    auto stored = engine::JsonUtility::FromJson<TokenResponse>(SessionStore::LoadToken().value());
    EXPECT_EQ(stored.AccessToken, manager.Token()->AccessToken);
    EXPECT_EQ(engine::JsonUtility::FromJson<UserProfile>(SessionStore::LoadProfile().value()).Email, kEmail);
}

// Both later calls are dropped without any callback, so a caller that starts a second sign-in must
// not wait for an answer to it.
TEST_F(AccountTest, ASecondSignInWhileOneIsInFlightIsNotSent) {
    ManagerOutcome first, second;
    manager.Login(kEmail, kPassword, first.OnDone(), first.OnFailure());
    manager.Login(kEmail, kPassword, second.OnDone(), second.OnFailure());
    // With an empty store AutoLogin would report a refusal before returning. That second.Calls()
    // stays 0 therefore shows that the in-flight check comes before the look at the store.
    manager.AutoLogin(second.OnDone(), second.OnFailure());
    ASSERT_TRUE(FramesUntil([&] { return first.Calls() > 0; }));
    RunFrames(5);
    EXPECT_EQ(first.done, 1);
    EXPECT_EQ(second.Calls(), 0);
    EXPECT_EQ(service.Requests(Endpoint::Token).size(), 1u);
    // Once it ended, the next one goes out.
    SignIn(manager);
    EXPECT_EQ(service.Requests(Endpoint::Token).size(), 2u);
}

// Each case makes one sign-in fail in its own way, then expects one error, an empty manager and an
// empty session store. Refused stands for answers that reject the credentials (here 400, 401-style
// wrong password, 403); Unavailable covers server faults, unusable answers and no answer.
TEST_F(AccountTest, AFailedSignInLeavesTheSessionEmptyAndSaysWhetherTheServiceRefusedIt) {
    SessionStore::SaveToken(R"({"access_token":"old","refresh_token":"older"})");
    SessionStore::SaveProfile(R"({"email":"old@example.com"})");
    SessionStore::SaveLogin(kEmail, kPassword);

    struct Case {
        const char* name;
        std::string password;
        // The endpoint that gets the scripted behaviour. Cases that need no script name Logout
        // with a default behaviour, which leaves the token endpoint answering normally.
        Endpoint scripted;
        AccountService::Behaviour behaviour;
        SignInFailure failure;
        // True where a token was granted before the failure, so the manager has something to sign
        // out again.
        bool revokesNewToken = false;
        bool nothingListens = false;
        long answerTimeoutSeconds = 30;  // the deployment's usual one, which a busy machine never reaches
    };
    const Case cases[] = {
        {"a wrong password", "wrong", Endpoint::Logout, {}, SignInFailure::Refused},
        {"an invalid grant", kPassword, Endpoint::Token, {.Status = 400, .Body = R"({"error":"invalid_grant"})"},
         SignInFailure::Refused},
        {"a locked account", kPassword, Endpoint::Token, {.Status = 403, .Body = "{}"}, SignInFailure::Refused},
        {"the service down", kPassword, Endpoint::Token, {.Status = 503, .Body = "{}"}, SignInFailure::Unavailable},
        {"a server fault", kPassword, Endpoint::Token, {.Status = 500, .Body = "oops"}, SignInFailure::Unavailable},
        {"no access token", kPassword, Endpoint::Token, {.Body = R"({"unexpected":true})"}, SignInFailure::Unavailable},
        {"an empty access token", kPassword, Endpoint::Token, {.Body = R"({"access_token":"","refresh_token":"r"})"},
         SignInFailure::Unavailable},
        {"no answer in time", kPassword, Endpoint::Token, {.Delay = AccountService::UntilReleased}, SignInFailure::Unavailable,
         false, false, 1},
        {"nothing listening", kPassword, Endpoint::Logout, {}, SignInFailure::Unavailable, false, true},
        {"the profile fails", kPassword, Endpoint::Profile, {.Status = 503, .Body = "{}"}, SignInFailure::Unavailable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's script; otherwise a 503 on the token endpoint would also
        // decide the cases after it.
        service.ResetBehaviours();
        service.Set(c.scripted, c.behaviour);
        // Set afresh in every round, so the dead port and the one-second time-out last for their
        // own case only.
        PointAt(c.nothingListens ? "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/"
                                 : service.BaseUrl(),
                c.answerTimeoutSeconds);
        // The request list is not emptied between cases, so sign-outs are judged against this
        // count.
        size_t logouts = service.Requests(Endpoint::Logout).size();
        ManagerOutcome outcome;
        const auto started = std::chrono::steady_clock::now();
        manager.Login(kEmail, c.password, outcome.OnDone(), outcome.OnFailure());
        ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
        // Only the case with a one-second limit enters here. The bound of 20 seconds lies well
        // above 1 and below the usual 30, so a slow machine passes but an ignored setting does
        // not.
        if (c.answerTimeoutSeconds < 30) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the set time-out, not the usual one";
        }
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_FALSE(manager.Token());
        EXPECT_FALSE(manager.Profile());
        // The old session saved above is gone after the first case. From then on these checks show
        // that a failed attempt writes nothing new.
        EXPECT_FALSE(SessionStore::LoadToken());
        EXPECT_FALSE(SessionStore::LoadProfile());
        if (c.revokesNewToken) {
            // The token just granted is signed out at the service.
            ASSERT_TRUE(FramesUntil([&] { return service.Requests(Endpoint::Logout).size() == logouts + 1; }));
            auto issued = service.IssuedTokens();
            // Takes the last entry but one, which relies on a grant recording its access token
            // followed by exactly one more token. With two entries that is index 0.
            std::string granted = issued[issued.size() - 2];
            ASSERT_TRUE(FramesUntil([&] { return !service.IsActive(granted); }));
        } else {
            RunFrames(5);
            EXPECT_EQ(service.Requests(Endpoint::Logout).size(), logouts);
        }
    }
    // Lets go of the answer that the time-out case left held at the service.
    service.ReleaseHeld();
    // A failed sign-in never forgets the remembered one.
    std::optional<std::string> email, password;
    SessionStore::TryGetSavedLogin(email, password);
    EXPECT_EQ(email, kEmail);
}

// A profile answer that arrives but cannot be read is not a failure, unlike a 503 from the same
// endpoint: the sign-in completes with a token and no profile.
TEST_F(AccountTest, AnUnreadableProfileStillSignsInAndKeepsTheStoredProfile) {
    SessionStore::SaveProfile(R"({"email":"kept@example.com"})");
    service.Set(Endpoint::Profile, {.Body = "garbage"});
    SignIn(manager);
    EXPECT_TRUE(manager.Token());
    EXPECT_FALSE(manager.Profile());
    // Saving without a profile in memory writes the token and leaves the stored profile as it was,
    // rather than erasing it.
    manager.SaveTokens();
    EXPECT_TRUE(SessionStore::LoadToken());
    EXPECT_EQ(engine::JsonUtility::FromJson<UserProfile>(SessionStore::LoadProfile().value()).Email, "kept@example.com");
}

TEST_F(AccountTest, AutoLoginRefreshesTheStoredTokenAndStoresTheSession) {
    SignIn(manager);
    manager.SaveTokens();
    TokenResponse old = *manager.Token();

    // A fresh manager has nothing in memory, so whatever it signs in with must have come from the
    // store, as after a restart of the launcher.
    AccountManager restarted;
    ManagerOutcome outcome;
    restarted.AutoLogin(outcome.OnDone(), outcome.OnFailure());
    ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
    ASSERT_EQ(outcome.done, 1);
    ASSERT_TRUE(restarted.Token());
    EXPECT_NE(restarted.Token()->AccessToken, old.AccessToken);
    EXPECT_EQ(restarted.Profile()->Email, kEmail);
    // No SaveTokens call precedes this. The refresh replaced both tokens, and the store must hold
    // the new pair for the next start to work.
    auto stored = engine::JsonUtility::FromJson<TokenResponse>(SessionStore::LoadToken().value());
    EXPECT_EQ(stored.AccessToken, restarted.Token()->AccessToken);
    EXPECT_EQ(stored.RefreshToken, restarted.Token()->RefreshToken);
    EXPECT_EQ(DecodeFormValue(service.Requests(Endpoint::Token).back().Body, "grant_type"), "refresh_token");
}

TEST_F(AccountTest, AutoLoginWithoutAUsableStoredToken) {
    // Nothing stored: refused before returning, nothing sent.
    ManagerOutcome nothing;
    manager.AutoLogin(nothing.OnDone(), nothing.OnFailure());
    EXPECT_EQ(nothing.errors, 1);
    EXPECT_EQ(nothing.failure, SignInFailure::Refused);

    // A stored token without a refresh token: logged 401, its access token signed out, store cleared.
    TokenResponse stored = SignedInToken();
    // Only the local copy loses its refresh token; the access token stays live at the service,
    // which is what the sign-out check below needs.
    stored.RefreshToken.clear();
    SessionStore::SaveToken(engine::JsonUtility::ToJson(stored));
    SessionStore::SaveProfile(R"({"email":"old@example.com"})");
    ManagerOutcome outcome;
    manager.AutoLogin(outcome.OnDone(), outcome.OnFailure());
    EXPECT_EQ(outcome.errors, 1) << "reported before returning";
    EXPECT_EQ(outcome.failure, SignInFailure::Refused);
    EXPECT_FALSE(manager.Token());
    EXPECT_FALSE(SessionStore::LoadToken());
    EXPECT_FALSE(SessionStore::LoadProfile());
    // The error is reported first and the sign-out of the leftover token finishes later, so frames
    // have to run before it shows.
    ASSERT_TRUE(FramesUntil([&] { return !service.IsActive(stored.AccessToken); }));
    // The single request is the one SignedInToken made to get a token.
    EXPECT_EQ(service.Requests(Endpoint::Token).size(), 1u) << "no refresh was sent";
}

TEST_F(AccountTest, LogoutClearsTheSessionAndTheRememberedSignIn) {
    // Signed out: answered at once, nothing sent.
    SessionStore::SaveLogin(kEmail, kPassword);
    ManagerOutcome idle;
    // No frames run before the check, so the callback must come from inside the call. The
    // remembered sign-in is forgotten even though there was no session to end.
    manager.Logout(idle.OnDone(), idle.OnError());
    EXPECT_EQ(idle.done, 1);
    std::optional<std::string> email, password;
    SessionStore::TryGetSavedLogin(email, password);
    EXPECT_FALSE(email);

    // Signed in: the service ends the token.
    SignIn(manager);
    manager.SaveTokens();
    // Copied now because Logout empties the manager, and the service is asked about this token
    // afterwards.
    std::string access = manager.Token()->AccessToken;
    ManagerOutcome outcome;
    manager.Logout(outcome.OnDone(), outcome.OnError());
    ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
    EXPECT_EQ(outcome.done, 1);
    EXPECT_FALSE(manager.Token());
    EXPECT_FALSE(manager.Profile());
    EXPECT_FALSE(SessionStore::LoadToken());
    EXPECT_FALSE(service.IsActive(access));
    EXPECT_EQ(service.Requests(Endpoint::Logout).size(), 1u);

    // Without network the session is cleared all the same, and the caller gets the error text.
    SignIn(manager);
    manager.SaveTokens();
    PointAt("https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/");
    ManagerOutcome offline;
    manager.Logout(offline.OnDone(), offline.OnError());
    ASSERT_TRUE(FramesUntil([&] { return offline.Calls() > 0; }));
    EXPECT_EQ(offline.errors, 1);
    EXPECT_FALSE(offline.text.empty());
    EXPECT_FALSE(manager.Token());
    EXPECT_FALSE(SessionStore::LoadToken());
}

// Overlaps a sign-out with a new sign-in: the first session's answer is held back until a second
// session exists, and its arrival must not clear that session from memory or store.
TEST_F(AccountTest, ALateSignOutAnswerLeavesANewerSessionAlone) {
    SignIn(manager);
    std::string first = manager.Token()->AccessToken;
    service.Set(Endpoint::Logout, {.Delay = AccountService::UntilReleased});
    ManagerOutcome logout;
    manager.Logout(logout.OnDone(), logout.OnError());
    // Waits until the service has the request, so the sign-out is really in flight before the next
    // sign-in begins.
    ASSERT_TRUE(FramesUntil([&] { return service.Requests(Endpoint::Logout).size() == 1; }));

    SignIn(manager);
    manager.SaveTokens();
    std::string second = manager.Token()->AccessToken;
    // If both sign-ins gave the same token, the checks below could not tell the sessions apart.
    ASSERT_NE(first, second);

    service.ReleaseHeld();
    ASSERT_TRUE(FramesUntil([&] { return logout.Calls() > 0; }));
    EXPECT_EQ(logout.done, 1);
    EXPECT_FALSE(service.IsActive(first));
    ASSERT_TRUE(manager.Token());
    EXPECT_EQ(manager.Token()->AccessToken, second);
    EXPECT_TRUE(manager.Profile());
    EXPECT_EQ(engine::JsonUtility::FromJson<TokenResponse>(SessionStore::LoadToken().value()).AccessToken, second);
}
