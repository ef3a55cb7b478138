// ctest-labels: server
// The account web API client against the account-service stand-in over HTTPS (private test CA),
// driven frame by frame like the player drives it.
#include "launchercore/app/AccountApiClient.h"

#include <gtest/gtest.h>

#include "engine/WebRequest.h"
#include "launchercore/foundation/Errors.h"
#include "tests/app/AccountFixture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedHttpServer.h"

using namespace accounttest;

// Sends three sign-ins and one refresh and compares the decoded forms with complete lists of
// fields. The empty credentials are refused, yet their form must still go out with both fields
// present.
TEST_F(AccountTest, TokenFormsCarryExactlyTheirFieldsInOrderWithValuesIntact) {
    struct Case {
        std::string email, password;
        bool accepted;
    };
    for (const Case& c : {Case{kOddEmail, kOddPassword, true}, Case{kEmail, kPassword, true}, Case{"", "", false}}) {
        SCOPED_TRACE(c.email);
        // The service keeps the requests of earlier cases, so the count is taken first; before + 1
        // then proves that this case sent exactly one.
        size_t before = service.Requests(Endpoint::Token).size();
        Outcome outcome;
        RequestToken(outcome, c.email, c.password);
        EXPECT_EQ(outcome.successes, c.accepted ? 1 : 0);

        auto requests = service.Requests(Endpoint::Token);
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.Method, "POST");
        EXPECT_EQ(request.Target, AccountService::TokenPath);
        EXPECT_EQ(request.Headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
        EXPECT_EQ(request.Headers.find("Accept")->second, "application/json");
        using Fields = std::vector<std::pair<std::string, std::string>>;
        // A list of pairs, unlike a map, also catches a changed order and a field sent twice.
        EXPECT_EQ(DecodeForm(request.Body), (Fields{{"grant_type", "password"},
                                                    {"client_id", "launcher-test"},
                                                    {"client_secret", kClientSecret},
                                                    {"username", c.email},
                                                    {"password", c.password}}));
    }

    // The refresh grant of the token just issued to the odd user.
    TokenResponse token = SignedInToken(kOddEmail, kOddPassword);
    Outcome refreshed;
    AccountApiClient::Instance().RefreshToken(
        token, [&](const TokenResponse& t) { ++refreshed.successes, refreshed.token = t; }, refreshed.OnError());
    ASSERT_TRUE(FramesUntil([&] { return refreshed.Calls() > 0; }));
    // The token is filled in by the success callback alone, so the test must stop here on a
    // failure before it reads through it.
    ASSERT_EQ(refreshed.successes, 1) << refreshed.text;
    EXPECT_NE(refreshed.token->AccessToken, token.AccessToken);
    EXPECT_EQ(refreshed.token->TokenType, "Bearer");
    EXPECT_EQ(refreshed.token->ExpiresIn, 3600);
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The whole form is compared, so a user name or password sent along with the refresh token
    // would fail the test.
    EXPECT_EQ(DecodeForm(service.Requests(Endpoint::Token).back().Body), (Fields{{"grant_type", "refresh_token"},
                                                                                 {"client_id", "launcher-test"},
                                                                                 {"client_secret", kClientSecret},
                                                                                 {"refresh_token", token.RefreshToken}}));
}

// Takes one token through a profile request and then a sign-out, which must come last because it
// makes the token invalid.
TEST_F(AccountTest, ProfileAndSignOutCarryTheEncodedTokenInTheAddress) {
    TokenResponse token = SignedInToken(kOddEmail, kOddPassword);
    // Without one of these characters the raw and the escaped token could be the same, and the
    // address check below would prove nothing.
    ASSERT_NE(token.AccessToken.find_first_of("+/="), std::string::npos) << "the stand-in's tokens must need encoding";

    Outcome profile;
    AccountApiClient::Instance().GetProfile(
        token, [&](const std::optional<UserProfile>& p) { ++profile.successes, profile.profile = p; }, profile.OnError());
    ASSERT_TRUE(FramesUntil([&] { return profile.Calls() > 0; }));
    ASSERT_EQ(profile.successes, 1) << profile.code << " " << profile.text;
    // Success alone does not prove a profile: the callback also runs with an empty value when the
    // answer cannot be read.
    ASSERT_TRUE(profile.profile);
    EXPECT_EQ(profile.profile->Email, kOddEmail);
    EXPECT_EQ(profile.profile->DisplayName, "Odd Person");
    EXPECT_EQ(service.Requests(Endpoint::Profile).back().Target,
              std::string(AccountService::ProfilePath) + "?access_token=" + engine::WebRequest::EscapeURL(token.AccessToken));

    Outcome logout;
    AccountApiClient::Instance().RevokeToken(
        token, [&](const std::optional<LogoutResponse>& r) { ++logout.successes, logout.logout = r; }, logout.OnError());
    ASSERT_TRUE(FramesUntil([&] { return logout.Calls() > 0; }));
    ASSERT_EQ(logout.successes, 1);
    ASSERT_TRUE(logout.logout);
    EXPECT_TRUE(logout.logout->Success);
    // Asks the service itself, since a success answer alone would not show that the token was
    // withdrawn.
    EXPECT_FALSE(service.IsActive(token.AccessToken));
    EXPECT_EQ(service.Requests(Endpoint::Logout).back().Method, "GET");
}

// Covers a refused sign-in, a refused token and a closed port. The first two report the HTTP
// status 401; the last has no answer to take a status from and reports 0.
TEST_F(AccountTest, FailedRequestsCallTheErrorCallbackOnceWithTheStatusOrZero) {
    Outcome wrong;
    RequestToken(wrong, kEmail, "wrong password");
    // The extra frames give a second callback time to arrive, which the counts below would then
    // show.
    RunFrames(5);
    EXPECT_EQ(wrong.successes, 0);
    EXPECT_EQ(wrong.errors, 1);
    EXPECT_EQ(wrong.code, 401);
    EXPECT_FALSE(wrong.text.empty());

    // An unknown token for the profile.
    Outcome profile;
    AccountApiClient::Instance().GetProfile(
        TokenResponse{.AccessToken = "not issued"}, [&](const std::optional<UserProfile>&) { ++profile.successes; },
        profile.OnError());
    ASSERT_TRUE(FramesUntil([&] { return profile.Calls() > 0; }));
    EXPECT_EQ(profile.errors, 1);
    EXPECT_EQ(profile.code, 401);

    // Nothing listens: no answer, code 0.
    PointAt("https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/");
    Outcome closed;
    RequestToken(closed);
    RunFrames(5);
    EXPECT_EQ(closed.successes, 0);
    EXPECT_EQ(closed.errors, 1);
    EXPECT_EQ(closed.code, 0);
    EXPECT_FALSE(closed.text.empty());
}

// What an unreadable answer means depends on the call: a token request ends in an error that
// carries the HTTP status 200, while profile and sign-out succeed with an empty value.
TEST_F(AccountTest, AnswersThatAreNotJsonCallBackExactlyOnce) {
    service.Set(Endpoint::Token, {.Body = "<html>gateway</html>"});
    Outcome token;
    RequestToken(token);
    RunFrames(5);
    EXPECT_EQ(token.Calls(), 1);
    EXPECT_EQ(token.errors, 1);
    EXPECT_EQ(token.code, 200);
    EXPECT_EQ(token.text, AccountApiClient::UnreadableTokenMessage);

    // A token record that grants nothing is no token.
    service.Set(Endpoint::Token, {.Body = R"({"unexpected":true})"});
    Outcome empty;
    // This answer is valid JSON without an access token, so it has its own message, apart from the
    // one for unreadable text.
    RequestToken(empty);
    RunFrames(5);
    EXPECT_EQ(empty.successes, 0);
    EXPECT_EQ(empty.errors, 1);
    EXPECT_EQ(empty.code, 200);
    EXPECT_EQ(empty.text, AccountApiClient::NoAccessTokenMessage);

    service.Set(Endpoint::Profile, {.Body = "not json"});
    // Valid JSON, but an array where a record is expected; it must end in the same way as text
    // that is no JSON at all.
    service.Set(Endpoint::Logout, {.Body = "[1, 2]"});
    Outcome profile, logout;
    // Both start out filled, so the empty values found below must have come from the callbacks.
    profile.profile = UserProfile{};
    logout.logout = LogoutResponse{};
    AccountApiClient::Instance().GetProfile(
        TokenResponse{.AccessToken = "x"}, [&](const std::optional<UserProfile>& p) { ++profile.successes, profile.profile = p; },
        profile.OnError());
    AccountApiClient::Instance().RevokeToken(
        TokenResponse{.AccessToken = "x"}, [&](const std::optional<LogoutResponse>& r) { ++logout.successes, logout.logout = r; },
        logout.OnError());
    // The two requests are under way together, so the wait covers both before anything is
    // compared.
    ASSERT_TRUE(FramesUntil([&] { return profile.Calls() > 0 && logout.Calls() > 0; }));
    RunFrames(5);
    EXPECT_EQ(profile.successes, 1);
    EXPECT_EQ(profile.errors, 0);
    EXPECT_FALSE(profile.profile);
    EXPECT_EQ(logout.successes, 1);
    EXPECT_EQ(logout.errors, 0);
    EXPECT_FALSE(logout.logout);
}

// Checks the two limits on an answer that does not end: its size and its time. A case must end
// with one error, no success and the text of its own limit.
TEST_F(AccountTest, AnAnswerThatNeverEndsFailsAtTheTimeOutOrTheBodyLimit) {
    // Uses the fixture CA's own certificate and key, so that the connection is accepted and the
    // failure comes from the answer's body.
    testsupport::ScriptedHttpServer hostile(testsupport::TlsFiles{ca.CertFile(), ca.KeyFile()});
    hostile.Post(AccountService::TokenPath, [](const httplib::Request&, httplib::Response& response) {
        testsupport::ScriptedHttpServer::ServeEndless(response);
    });
    hostile.Get(AccountService::ProfilePath, [&](const httplib::Request&, httplib::Response& response) {
        hostile.ServeTrickle(response, std::chrono::milliseconds(50));
    });
    hostile.Start();

    struct Case {
        const char* name;
        bool token;  // else the profile
        long timeoutSeconds;
        const char* error;
    };
    // The limits are kept apart: thirty seconds leave the endless answer to the body limit, while
    // one second lets the time-out end the trickle first.
    const Case cases[] = {
        {"an endless token answer", true, 30, "larger than"},
        {"a trickling profile answer", false, 1, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case because the time-out differs: 30 seconds, then 1.
        PointAt(hostile.BaseUrl(), c.timeoutSeconds);
        Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        if (c.token) {
            AccountApiClient::Instance().RequestToken(
                kEmail, kPassword, [&](const TokenResponse&) { ++outcome.successes; }, outcome.OnError());
        } else {
            AccountApiClient::Instance().GetProfile(
                TokenResponse{.AccessToken = "x"}, [&](const std::optional<UserProfile>&) { ++outcome.successes; },
                outcome.OnError());
        }
        ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
        // Twenty seconds lie below the first case's time-out of 30, so a pass shows that the body
        // limit ended it; the second case has ample room above its 1 second.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the usual thirty-second time-out ended it";
        RunFrames(5);
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_NE(outcome.text.find(c.error), std::string::npos) << outcome.text;
    }
}

// The two records are none at all and one with an access token but no refresh token; neither can
// be refreshed.
TEST_F(AccountTest, RequestsWithoutTheirTokenAnswerAtOnceWithoutSending) {
    for (const std::optional<TokenResponse>& record :
         {std::optional<TokenResponse>{}, std::optional<TokenResponse>{TokenResponse{.AccessToken = "a"}}}) {
        Outcome refresh;
        AccountApiClient::Instance().RefreshToken(record, [&](const TokenResponse&) { ++refresh.successes; }, refresh.OnError());
        // No frame has run since the call, so the callback must have been called before
        // RefreshToken returned.
        EXPECT_EQ(refresh.errors, 1);
        EXPECT_EQ(refresh.code, 401);
        EXPECT_EQ(refresh.text, AccountApiClient::MissingRefreshTokenMessage);
    }
    Outcome revoke;
    AccountApiClient::Instance().RevokeToken(
        std::nullopt, [&](const std::optional<LogoutResponse>& r) { ++revoke.successes, revoke.logout = r; }, revoke.OnError());
    // With no token there is nothing to withdraw, so signing out counts as a success and not as an
    // error.
    EXPECT_EQ(revoke.successes, 1);
    ASSERT_TRUE(revoke.logout);
    EXPECT_TRUE(revoke.logout->Success);
    // A request sent late would need frames to go out, so they run before the service's list is
    // checked.
    RunFrames(5);
    EXPECT_TRUE(service.Requests().empty());
    // Absent callbacks are simply not called.
    AccountApiClient::Instance().RefreshToken(std::nullopt, nullptr, nullptr);
    AccountApiClient::Instance().RevokeToken(std::nullopt, nullptr, nullptr);
}

// Points the client at a second service whose certificate its CA did not sign; the connection must
// fail before the sign-in form is sent.
TEST_F(AccountTest, AServerCertificateOfAnotherCaFailsBeforeAnyRequest) {
    // A self-signed certificate for the right address: valid in form, but no trusted CA signed it.
    std::string d = temp.Path().string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other -addext "
                           "subjectAltName=IP:127.0.0.1 -keyout " + d + "/other.key -out " + d + "/other.pem >/dev/null 2>&1")
                              .c_str()),
              0);
    AccountService other({temp / "other.pem", temp / "other.key"}, "launcher-test", kClientSecret, {{kEmail, kPassword, "A"}});
    other.Start();
    PointAt(other.BaseUrl());
    Outcome outcome;
    RequestToken(outcome);
    EXPECT_EQ(outcome.errors, 1);
    // The failure comes during the TLS handshake, before any HTTP status exists.
    EXPECT_EQ(outcome.code, 0);
    // An empty list shows that the password did not reach the other server.
    EXPECT_TRUE(other.Requests().empty());
}

// An http address is refused by the client itself, with its own message, before anything goes out.
TEST_F(AccountTest, APlainAddressSendsNothing) {
    PointAt("http://127.0.0.1:" + std::to_string(service.Port()) + "/");
    Outcome outcome;
    AccountApiClient::Instance().RequestToken(kEmail, kPassword, [&](const TokenResponse&) { ++outcome.successes; },
                                              outcome.OnError());
    // Checked before any frame runs, so the refusal must have come within the call.
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.text, AccountApiClient::InsecureAddressMessage);
    RunFrames(5);
    EXPECT_TRUE(service.Requests().empty());
}

// Steps the routine by hand: state 0 before the first step, 1 while the request is under way, -1
// at the end. MoveNext answers true as long as there is something to wait for.
TEST_F(AccountTest, ARoutineIsSteppedAsItsStatesSay) {
    int handled = 0;
    // The service never issued the token "x", so the handler can expect a 401 without further
    // preparation.
    auto request = engine::WebRequest::Get(service.BaseUrl() + "api/user/profile?access_token=x");
    auto routine = AccountApiClient::Instance().CreateRequestRoutine(request, [&](engine::WebRequest& r) {
        ++handled;
        EXPECT_EQ(r.ResponseCode(), 401);
        r.Dispose();
    });
    EXPECT_EQ(routine->State(), 0);
    EXPECT_TRUE(service.Requests().empty()) << "nothing is sent before the first step";
    EXPECT_TRUE(routine->MoveNext());
    EXPECT_EQ(routine->State(), 1);
    // The operation is what the caller waits on between steps, so it must be there after the first
    // one.
    ASSERT_TRUE(routine->Current().operation);
    // The test plays the scheduler here and takes the next step only once the operation is done.
    ASSERT_TRUE(FramesUntil([&] { return routine->Current().operation->IsDone(); }));
    // The second step runs the handler and ends the routine, hence false and one call counted.
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_EQ(routine->State(), -1);
    EXPECT_EQ(handled, 1);
    // A step after the end must change nothing; the handler has already disposed of the request
    // and must not see it again.
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_EQ(handled, 1);
    // A finished routine cannot be rewound; another request needs a new routine.
    EXPECT_THROW(routine->Reset(), InvalidOperationError);
}
