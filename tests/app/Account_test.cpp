// ctest-labels: server
// The account web API client and the account manager against the account-service stand-in over
// HTTPS (private test CA), driven frame by frame like the player drives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/JsonUtility.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Scene.h"
#include "engine/WebRequest.h"
#include "launchercore/app/AccountApiClient.h"
#include "launchercore/app/AccountManager.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/SessionStore.h"
#include "platform/DataProtection.h"
#include "tests/support/AccountService.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

using namespace launchercore;
using testsupport::AccountService;
using testsupport::TempDir;
using Endpoint = AccountService::Endpoint;

namespace {

namespace fs = std::filesystem;

// Runs the account client and the account manager against a local HTTPS service and checks what
// was sent, what came back and what was kept. A fixture gives each test its own service, folders
// and manager; a test starts a call, RunUntil steps frames until an outcome object has counted a
// callback, and RunFrames then leaves room for an unwanted second one. Secrets used on the way are
// gathered in one shared list, which a global environment searches for in the player log after the
// last test. The client tests look at single requests, the manager tests at whole sessions in
// memory and in the store.
const std::string kClientSecret = "client secret & =+% ž";
const std::string kEmail = "ada@example.com";
const std::string kPassword = "correct horse";
// Values a form must escape, and non-ASCII text.
const std::string kOddEmail = "ad+a&b=c%20d@example.com";
const std::string kOddPassword = "p&ss=w+rd%41 žluťoučký kůň ✓";

// Every secret the tests used, so the log check at the end can look for them.
std::vector<std::string>& Secrets() {
    // Starts with the fixed secrets and grows as tests add issued tokens. Being local to the
    // function, it is built on first use and lives until the program ends.
    static std::vector<std::string> secrets{kClientSecret, kPassword, kOddPassword};
    return secrets;
}

// The player log of the whole test program (failures of sign-in and sign-out included), checked
// for passwords, the client secret and every token issued when the program ends.
class LogCheck : public ::testing::Environment {
public:
    // Runs once before the first test, so the log file covers the whole program run and not a
    // single test.
    void SetUp() override {
        engine::Debug::SetConsoleEnabled(false);
        engine::Debug::SetLogFile(dir.Path() / "player.log");
    }
    // Looks for each secret both as it is and URL-escaped, because forms and addresses carry the
    // escaped form. A log that was never created counts as empty. Entries should not be empty
    // strings, since those are found at position 0 of any text.
    void TearDown() override {
        std::string log = fs::exists(dir / "player.log") ? testsupport::ReadFile(dir / "player.log") : "";
        for (const auto& secret : Secrets()) {
            EXPECT_EQ(log.find(secret), std::string::npos) << "a secret is in the player log";
            EXPECT_EQ(log.find(engine::WebRequest::EscapeURL(secret)), std::string::npos) << "a secret is in the player log";
        }
    }
    TempDir dir{"account-log"};
};
// Registering during static initialisation puts the environment in place before the tests run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* logCheck = ::testing::AddGlobalTestEnvironment(new LogCheck);

// Decodes one application/x-www-form-urlencoded body into its fields, in order.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    // Undoes form escaping byte by byte, which leaves UTF-8 text whole. A literal "%41" in a
    // password has to travel as "%2541": "%25" gives back the percent sign and "41" follows as
    // plain text. Sent unescaped, it would come out as "A" and the comparison would fail.
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size()) {
                // Reached only if two characters follow the percent sign; a cut-off escape at the
                // end, such as "%4", is copied as it stands.
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    // The comparison includes the end position, so an empty body or a trailing '&' yields one last
    // empty field, which the check for '=' then reports. For "a=1&b=2", 7 characters long, start
    // goes 0, 4, 8 and the loop ends.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string field = body.substr(start, end - start);
        // Splits at the first '='. Without one, equals + 1 wraps to 0, so name and value both
        // become the whole field after the reported failure.
        size_t equals = field.find('=');
        EXPECT_NE(equals, std::string::npos) << "a form field without '='";
        fields.emplace_back(decode(field.substr(0, equals)), decode(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

// Returns the first field of that name. The marker for a missing field keeps it distinct from a
// field sent with an empty value.
std::string DecodeFormValue(const std::string& body, const std::string& name) {
    for (const auto& [field, value] : DecodeForm(body))
        if (field == name) return value;
    return "(missing)";
}

// Collects what one client request reports. The callbacks write through a pointer to this object,
// so it must stay in place until they have run, and it must not be copied in between. Counting
// successes and errors apart lets a test prove that exactly one of them came, once.
struct Outcome {
    int successes = 0;
    int errors = 0;
    // Starts at -1 because 0 is a real result: the code reported when no HTTP answer came.
    int64_t code = -1;
    std::string text;
    std::optional<TokenResponse> token;
    std::optional<UserProfile> profile;
    std::optional<LogoutResponse> logout;
    int Calls() const { return successes + errors; }
    AccountApiClient::ErrorCallback OnError() {
        return [this](int64_t c, const std::string& t) { ++errors, code = c, text = t; };
    }
};

// The same bookkeeping for manager calls, with the same rule that it must outlive its callbacks.
// Sign-in failures arrive as a reason through OnFailure, sign-out failures as text through
// OnError.
struct ManagerOutcome {
    int done = 0;
    int errors = 0;
    // Overwritten by OnError only; a sign-in failure leaves the marker standing.
    std::string text = "(none)";
    std::optional<SignInFailure> failure;
    int Calls() const { return done + errors; }
    AccountManager::DoneCallback OnDone() {
        return [this](bool ok) {
            EXPECT_TRUE(ok);
            ++done;
        };
    }
    AccountManager::ErrorCallback OnError() {
        return [this](const std::string& t) { ++errors, text = t; };
    }
    AccountManager::SignInErrorCallback OnFailure() {
        return [this](SignInFailure f) { ++errors, failure = f; };
    }
};

// Built anew for every test. The order of members matters: the service reads the certificate paths
// from ca while it is constructed, and the manager, declared last, is destroyed before the service
// it talks to.
class AccountTest : public ::testing::Test {
protected:
    const testsupport::TestCa& ca = testsupport::TestCa::Instance();
    TempDir temp{"account"};
    // Knows one client and two users. The client id and secret must match those PointAt writes
    // into the deployment, or every token request is turned down.
    AccountService service{{ca.CertFile(), ca.KeyFile()},
                           "launcher-test",
                           kClientSecret,
                           {{kEmail, kPassword, "Ada Lovelace"}, {kOddEmail, kOddPassword, "Odd Person"}}};
    AccountManager manager;

    // Starts the service before asking for its address, then moves data, preferences and key
    // folders below the test's own temporary folder, so no session is carried over from another
    // test.
    void SetUp() override {
        service.Start();
        PointAt(service.BaseUrl());
        engine::Application::SetPersistentDataPath(temp / "data");
        engine::Application::SetCommonAppDataFolder(temp / "common");
        engine::PlayerPrefs::SetFile(temp / "prefs.json");
        platform::DataProtection::SetKeyFolder(temp / "keys");
    }
    void TearDown() override {
        // Drops every routine still running; their requests are aborted without callbacks.
        engine::Scene::DestroyAll();
        // Done while the service still exists, since its list of issued tokens goes away with the
        // fixture.
        for (const auto& token : service.IssuedTokens()) Secrets().push_back(token);
    }

    // Also trusts the test CA: the deployment's CA file is the one every transfer checks against.
    void PointAt(const std::string& baseUrl, long answerTimeoutSeconds = 30) {
        // Changes a copy and sets it as a whole, so settings not named here keep their values.
        // Tests call it again in mid-run to move the client to another address or time-out.
        DeploymentConfig config = DeploymentConfig::Current();
        config.AccountBaseUrl = baseUrl;
        config.AnswerTimeoutSeconds = answerTimeoutSeconds;
        config.CaFile = ca.CaFile();
        config.ClientId = "launcher-test";
        config.ClientSecret = kClientSecret;
        DeploymentConfig::SetCurrent(config);
    }

    // Runs frames until `done` holds (at most ten seconds).
    template <class Pred>
    static void RunUntil(Pred done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            engine::Player::RunFrame();
            // Gives the service's side time to work between frames instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asks the condition once more, so one that came true in the very last frame still passes.
        // A failure here leaves this helper only; the calling test goes on to its own checks.
        ASSERT_TRUE(done()) << "timed out";
    }
    // A few more frames, so a second callback would show.
    static void RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            engine::Player::RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Gets a token through the client directly, so the manager stays signed out and the store
    // untouched. If the request fails, the failure is recorded and an empty record returned.
    TokenResponse SignedInToken(const std::string& email = kEmail, const std::string& password = kPassword) {
        Outcome outcome;
        AccountApiClient::Instance().RequestToken(
            email, password, [&](const TokenResponse& t) { ++outcome.successes, outcome.token = t; }, outcome.OnError());
        RunUntil([&] { return outcome.Calls() > 0; });
        EXPECT_EQ(outcome.successes, 1) << outcome.code << " " << outcome.text;
        return outcome.token.value_or(TokenResponse{});
    }

    // Signs in as the ordinary user and leaves the session in the manager's memory. Tests that
    // need it on disk call SaveTokens afterwards.
    void SignIn(AccountManager& m) {
        ManagerOutcome outcome;
        m.Login(kEmail, kPassword, outcome.OnDone(), outcome.OnFailure());
        RunUntil([&] { return outcome.Calls() > 0; });
        ASSERT_EQ(outcome.done, 1);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The client

TEST_F(AccountTest, TokenFormsCarryExactlyTheirFieldsInOrderWithValuesIntact) {
    // The odd user's values contain the characters that have a meaning in a form. The pair of
    // empty strings shows that blank credentials are still sent and that the refusal comes from
    // the service.
    struct Case {
        std::string email, password;
        bool accepted;
    };
    for (const Case& c : {Case{kOddEmail, kOddPassword, true}, Case{kEmail, kPassword, true}, Case{"", "", false}}) {
        SCOPED_TRACE(c.email);
        size_t before = service.Requests(Endpoint::Token).size();
        Outcome outcome;
        AccountApiClient::Instance().RequestToken(
            c.email, c.password, [&](const TokenResponse& t) { ++outcome.successes, outcome.token = t; }, outcome.OnError());
        RunUntil([&] { return outcome.Calls() > 0; });
        EXPECT_EQ(outcome.successes, c.accepted ? 1 : 0);

        auto requests = service.Requests(Endpoint::Token);
        // Stops the test if the request is not there, because the next line takes the last
        // element.
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.Method, "POST");
        EXPECT_EQ(request.Target, AccountService::TokenPath);
        EXPECT_EQ(request.Headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
        EXPECT_EQ(request.Headers.find("Accept")->second, "application/json");
        using Fields = std::vector<std::pair<std::string, std::string>>;
        // Vectors compare by order and length too, so an extra, missing or moved field fails as
        // well as a changed value.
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
    RunUntil([&] { return refreshed.Calls() > 0; });
    ASSERT_EQ(refreshed.successes, 1) << refreshed.text;
    EXPECT_NE(refreshed.token->AccessToken, token.AccessToken);
    EXPECT_EQ(refreshed.token->TokenType, "Bearer");
    EXPECT_EQ(refreshed.token->ExpiresIn, 3600);
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // A refresh carries no user name or password, only the client's identity and the refresh token
    // of the earlier answer.
    EXPECT_EQ(DecodeForm(service.Requests(Endpoint::Token).back().Body), (Fields{{"grant_type", "refresh_token"},
                                                                                 {"client_id", "launcher-test"},
                                                                                 {"client_secret", kClientSecret},
                                                                                 {"refresh_token", token.RefreshToken}}));
}

TEST_F(AccountTest, ProfileAndSignOutCarryTheEncodedTokenInTheAddress) {
    TokenResponse token = SignedInToken(kOddEmail, kOddPassword);
    // A token without such characters would look the same escaped and unescaped, and the address
    // check below would prove nothing.
    ASSERT_NE(token.AccessToken.find_first_of("+/="), std::string::npos) << "the stand-in's tokens must need encoding";

    Outcome profile;
    AccountApiClient::Instance().GetProfile(
        token, [&](const std::optional<UserProfile>& p) { ++profile.successes, profile.profile = p; }, profile.OnError());
    RunUntil([&] { return profile.Calls() > 0; });
    ASSERT_EQ(profile.successes, 1) << profile.code << " " << profile.text;
    ASSERT_TRUE(profile.profile);
    EXPECT_EQ(profile.profile->Email, kOddEmail);
    EXPECT_EQ(profile.profile->DisplayName, "Odd Person");
    // Compared before any decoding, so an unescaped '+' or '=' in the address would show up.
    EXPECT_EQ(service.Requests(Endpoint::Profile).back().Target,
              std::string(AccountService::ProfilePath) + "?access_token=" + engine::WebRequest::EscapeURL(token.AccessToken));

    Outcome logout;
    AccountApiClient::Instance().RevokeToken(
        token, [&](const std::optional<LogoutResponse>& r) { ++logout.successes, logout.logout = r; }, logout.OnError());
    RunUntil([&] { return logout.Calls() > 0; });
    ASSERT_EQ(logout.successes, 1);
    ASSERT_TRUE(logout.logout);
    EXPECT_TRUE(logout.logout->Success);
    // The client's success alone is not enough; the service must also have ended the token.
    EXPECT_FALSE(service.IsActive(token.AccessToken));
    EXPECT_EQ(service.Requests(Endpoint::Logout).back().Method, "GET");
}

TEST_F(AccountTest, FailedRequestsCallTheErrorCallbackOnceWithTheStatusOrZero) {
    Outcome wrong;
    AccountApiClient::Instance().RequestToken(
        kEmail, "wrong password", [&](const TokenResponse&) { ++wrong.successes; }, wrong.OnError());
    RunUntil([&] { return wrong.Calls() > 0; });
    // The callback has already been counted once; these frames would reveal a second call before
    // the counts are checked.
    RunFrames(5);
    EXPECT_EQ(wrong.successes, 0);
    EXPECT_EQ(wrong.errors, 1);
    EXPECT_EQ(wrong.code, 401);
    EXPECT_FALSE(wrong.text.empty());

    // An unknown token for the profile.
    Outcome profile;
    // The client does not judge the token itself: it sends it, and the 401 comes from the service.
    AccountApiClient::Instance().GetProfile(
        TokenResponse{.AccessToken = "not issued"}, [&](const std::optional<UserProfile>&) { ++profile.successes; },
        profile.OnError());
    RunUntil([&] { return profile.Calls() > 0; });
    EXPECT_EQ(profile.errors, 1);
    EXPECT_EQ(profile.code, 401);

    // Nothing listens: no answer, code 0.
    PointAt("https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/");
    // The freed port has no listener, so the connection fails without any HTTP status and the code
    // must be 0 rather than the initial -1.
    Outcome closed;
    AccountApiClient::Instance().RequestToken(
        kEmail, kPassword, [&](const TokenResponse&) { ++closed.successes; }, closed.OnError());
    RunUntil([&] { return closed.Calls() > 0; });
    RunFrames(5);
    EXPECT_EQ(closed.successes, 0);
    EXPECT_EQ(closed.errors, 1);
    EXPECT_EQ(closed.code, 0);
    EXPECT_FALSE(closed.text.empty());
}

TEST_F(AccountTest, AnswersThatAreNotJsonCallBackExactlyOnce) {
    // The status is 200 and only the body is wrong. For a token request that is an error carrying
    // code 200, since there is no sign-in without a token.
    service.Set(Endpoint::Token, {.Body = "<html>gateway</html>"});
    Outcome token;
    AccountApiClient::Instance().RequestToken(
        kEmail, kPassword, [&](const TokenResponse&) { ++token.successes; }, token.OnError());
    RunUntil([&] { return token.Calls() > 0; });
    RunFrames(5);
    EXPECT_EQ(token.Calls(), 1);
    EXPECT_EQ(token.errors, 1);
    EXPECT_EQ(token.code, 200);
    EXPECT_EQ(token.text, AccountApiClient::UnreadableTokenMessage);

    // A token record that grants nothing is no token.
    service.Set(Endpoint::Token, {.Body = R"({"unexpected":true})"});
    // This body is valid JSON, so it passes the parser and is turned down for its missing access
    // token, with a message of its own.
    Outcome empty;
    AccountApiClient::Instance().RequestToken(
        kEmail, kPassword, [&](const TokenResponse&) { ++empty.successes; }, empty.OnError());
    RunUntil([&] { return empty.Calls() > 0; });
    RunFrames(5);
    EXPECT_EQ(empty.successes, 0);
    EXPECT_EQ(empty.errors, 1);
    EXPECT_EQ(empty.code, 200);
    EXPECT_EQ(empty.text, AccountApiClient::NoAccessTokenMessage);

    service.Set(Endpoint::Profile, {.Body = "not json"});
    // Valid JSON but an array, not the expected record, so it counts as unreadable too.
    service.Set(Endpoint::Logout, {.Body = "[1, 2]"});
    Outcome profile, logout;
    // Both are filled beforehand, so finding them empty at the end proves that the callback
    // delivered an empty value. An unreadable profile or sign-out answer is a success without
    // content, unlike an unreadable token.
    profile.profile = UserProfile{};
    logout.logout = LogoutResponse{};
    AccountApiClient::Instance().GetProfile(
        TokenResponse{.AccessToken = "x"}, [&](const std::optional<UserProfile>& p) { ++profile.successes, profile.profile = p; },
        profile.OnError());
    AccountApiClient::Instance().RevokeToken(
        TokenResponse{.AccessToken = "x"}, [&](const std::optional<LogoutResponse>& r) { ++logout.successes, logout.logout = r; },
        logout.OnError());
    // The two requests run side by side and may finish in either order, so the wait needs both.
    RunUntil([&] { return profile.Calls() > 0 && logout.Calls() > 0; });
    RunFrames(5);
    EXPECT_EQ(profile.successes, 1);
    EXPECT_EQ(profile.errors, 0);
    EXPECT_FALSE(profile.profile);
    EXPECT_EQ(logout.successes, 1);
    EXPECT_EQ(logout.errors, 0);
    EXPECT_FALSE(logout.logout);
}

TEST_F(AccountTest, AnAnswerThatNeverEndsFailsAtTheTimeOutOrTheBodyLimit) {
    // Uses the trusted test certificate, so the connection succeeds and the failure has to come
    // from the answer itself.
    testsupport::ScriptedHttpServer hostile(testsupport::TlsFiles{ca.CertFile(), ca.KeyFile()});
    hostile.Post(AccountService::TokenPath, [](const httplib::Request&, httplib::Response& response) {
        testsupport::ScriptedHttpServer::ServeEndless(response);
    });
    // Data keeps arriving in small steps, so a limit on silence alone would not end this; the
    // time-out has to cover the whole transfer.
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
    // Each case isolates one limit. The endless answer has 30 seconds, more than the 8 allowed
    // below, so only the size limit can end it in time; the slow one has a single second and must
    // end by the clock.
    const Case cases[] = {
        {"an endless token answer", true, 30, "larger than"},
        {"a trickling profile answer", false, 1, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        RunUntil([&] { return outcome.Calls() > 0; });
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
        RunFrames(5);
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_NE(outcome.text.find(c.error), std::string::npos) << outcome.text;
    }
}

TEST_F(AccountTest, RequestsWithoutTheirTokenAnswerAtOnceWithoutSending) {
    // Tries no record at all and a record that has an access token but no refresh token; both lack
    // what a refresh needs.
    for (const std::optional<TokenResponse>& record :
         {std::optional<TokenResponse>{}, std::optional<TokenResponse>{TokenResponse{.AccessToken = "a"}}}) {
        Outcome refresh;
        AccountApiClient::Instance().RefreshToken(record, [&](const TokenResponse&) { ++refresh.successes; }, refresh.OnError());
        // Checked without running a frame, so the callback must have come before the call
        // returned. The 401 is made locally, with no service involved.
        EXPECT_EQ(refresh.errors, 1);
        EXPECT_EQ(refresh.code, 401);
        EXPECT_EQ(refresh.text, AccountApiClient::MissingRefreshTokenMessage);
    }
    Outcome revoke;
    AccountApiClient::Instance().RevokeToken(
        std::nullopt, [&](const std::optional<LogoutResponse>& r) { ++revoke.successes, revoke.logout = r; }, revoke.OnError());
    // With no token there is nothing to end, so the sign-out counts as done and not as an error.
    EXPECT_EQ(revoke.successes, 1);
    ASSERT_TRUE(revoke.logout);
    EXPECT_TRUE(revoke.logout->Success);
    RunFrames(5);
    // Asks for the requests of every endpoint together, which proves that neither call reached the
    // service.
    EXPECT_TRUE(service.Requests().empty());
    // Absent callbacks are simply not called.
    AccountApiClient::Instance().RefreshToken(std::nullopt, nullptr, nullptr);
    AccountApiClient::Instance().RevokeToken(std::nullopt, nullptr, nullptr);
}

TEST_F(AccountTest, AServerCertificateOfAnotherCaFailsBeforeAnyRequest) {
    // A self-signed certificate for the right address: valid in form, but no trusted CA signed it.
    std::string d = temp.Path().string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other -addext "
                           "subjectAltName=IP:127.0.0.1 -keyout " + d + "/other.key -out " + d + "/other.pem >/dev/null 2>&1")
                              .c_str()),
              0);
    // Has the same client and user as the usual service, so the request would succeed if the
    // connection were accepted. PointAt keeps the test CA as the trusted one.
    AccountService other({temp / "other.pem", temp / "other.key"}, "launcher-test", kClientSecret, {{kEmail, kPassword, "A"}});
    other.Start();
    PointAt(other.BaseUrl());
    Outcome outcome;
    AccountApiClient::Instance().RequestToken(kEmail, kPassword, [&](const TokenResponse&) { ++outcome.successes; },
                                              outcome.OnError());
    RunUntil([&] { return outcome.Calls() > 0; });
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, 0);
    // The connection broke off during the handshake, so the password never left the client.
    EXPECT_TRUE(other.Requests().empty());
}

TEST_F(AccountTest, APlainAddressSendsNothing) {
    // Keeps the real port and changes only the scheme to http, so the refusal depends on the
    // address and not on a dead port.
    PointAt("http://127.0.0.1:" + std::to_string(service.Port()) + "/");
    Outcome outcome;
    AccountApiClient::Instance().RequestToken(kEmail, kPassword, [&](const TokenResponse&) { ++outcome.successes; },
                                              outcome.OnError());
    // No frame has run yet: the address is turned down inside the call, before anything is queued.
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.text, AccountApiClient::InsecureAddressMessage);
    RunFrames(5);
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(AccountTest, ARoutineIsSteppedAsItsStatesSay) {
    // Steps a request routine by hand instead of letting the player do it. The states go 0
    // (created), 1 (waiting for the answer), -1 (finished), and the handler runs in the step that
    // leads from 1 to -1.
    int handled = 0;
    auto request = engine::WebRequest::Get(service.BaseUrl() + "api/user/profile?access_token=x");
    auto routine = AccountApiClient::Instance().CreateRequestRoutine(request, [&](engine::WebRequest& r) {
        ++handled;
        EXPECT_EQ(r.ResponseCode(), 401);
        // The handler receives the finished request and disposes of it once it has read the code.
        r.Dispose();
    });
    EXPECT_EQ(routine->State(), 0);
    EXPECT_TRUE(service.Requests().empty()) << "nothing is sent before the first step";
    EXPECT_TRUE(routine->MoveNext());
    EXPECT_EQ(routine->State(), 1);
    ASSERT_TRUE(routine->Current().operation);
    // The frames move the transfer along but not the routine, which is stepped only by the
    // MoveNext calls here.
    RunUntil([&] { return routine->Current().operation->IsDone(); });
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_EQ(routine->State(), -1);
    EXPECT_EQ(handled, 1);
    // Stepping a finished routine does nothing, so the handler is not run a second time on a
    // disposed request.
    EXPECT_FALSE(routine->MoveNext());
    EXPECT_EQ(handled, 1);
    EXPECT_THROW(routine->Reset(), InvalidOperationError);
}

// ---------------------------------------------------------------------------------------------
// The manager

TEST_F(AccountTest, LoginSignsInWithoutStoringAndSaveTokensStores) {
    SignIn(manager);
    ASSERT_TRUE(manager.Token());
    ASSERT_TRUE(manager.Profile());
    EXPECT_EQ(manager.Profile()->Email, kEmail);
    EXPECT_TRUE(service.IsActive(manager.Token()->AccessToken));
    // Signing in must not write to disk by itself; the caller decides that by calling SaveTokens.
    EXPECT_FALSE(SessionStore::LoadToken());
    manager.SaveTokens();
    auto stored = engine::JsonUtility::FromJson<TokenResponse>(SessionStore::LoadToken().value());
    EXPECT_EQ(stored.AccessToken, manager.Token()->AccessToken);
    EXPECT_EQ(engine::JsonUtility::FromJson<UserProfile>(SessionStore::LoadProfile().value()).Email, kEmail);
}

TEST_F(AccountTest, ASecondSignInWhileOneIsInFlightIsNotSent) {
    ManagerOutcome first, second;
    manager.Login(kEmail, kPassword, first.OnDone(), first.OnFailure());
    manager.Login(kEmail, kPassword, second.OnDone(), second.OnFailure());
    // The silent sign-in shares the guard with Login. Nothing is stored, so without the guard it
    // would report an error at once and second.Calls() would be 1.
    manager.AutoLogin(second.OnDone(), second.OnFailure());
    RunUntil([&] { return first.Calls() > 0; });
    RunFrames(5);
    EXPECT_EQ(first.done, 1);
    EXPECT_EQ(second.Calls(), 0);
    EXPECT_EQ(service.Requests(Endpoint::Token).size(), 1u);
    // Once it ended, the next one goes out.
    SignIn(manager);
    EXPECT_EQ(service.Requests(Endpoint::Token).size(), 2u);
}

TEST_F(AccountTest, AFailedSignInLeavesTheSessionEmptyAndSaysWhetherTheServiceRefusedIt) {
    SessionStore::SaveToken(R"({"access_token":"old","refresh_token":"older"})");
    SessionStore::SaveProfile(R"({"email":"old@example.com"})");
    SessionStore::SaveLogin(kEmail, kPassword);
    // All cases run with a one-second limit, so the case with a delayed answer ends quickly.
    PointAt(service.BaseUrl(), 1);

    // One row per way to fail. Cases that script Logout with a default behaviour change nothing at
    // the token endpoint: there the password or the dead port causes the failure.
    struct Case {
        const char* name;
        std::string password;
        Endpoint scripted;
        AccountService::Behaviour behaviour;
        SignInFailure failure;
        bool revokesNewToken = false;
        bool nothingListens = false;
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
        {"no answer in time", kPassword, Endpoint::Token, {.Delay = std::chrono::seconds(5)}, SignInFailure::Unavailable},
        {"nothing listening", kPassword, Endpoint::Logout, {}, SignInFailure::Unavailable, false, true},
        {"the profile fails", kPassword, Endpoint::Profile, {.Status = 503, .Body = "{}"}, SignInFailure::Unavailable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.ResetBehaviours();
        service.Set(c.scripted, c.behaviour);
        // Overrides the address for this round only; the end of the loop body points back at the
        // service.
        if (c.nothingListens) PointAt("https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/", 1);
        size_t logouts = service.Requests(Endpoint::Logout).size();
        ManagerOutcome outcome;
        const auto started = std::chrono::steady_clock::now();
        manager.Login(kEmail, c.password, outcome.OnDone(), outcome.OnFailure());
        RunUntil([&] { return outcome.Calls() > 0; });
        // Eight seconds leave room for a slow machine while staying below RunUntil's limit of ten.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << "the answer time-out is one second";
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_FALSE(manager.Token());
        EXPECT_FALSE(manager.Profile());
        EXPECT_FALSE(SessionStore::LoadToken());
        EXPECT_FALSE(SessionStore::LoadProfile());
        if (c.revokesNewToken) {
            // The token just granted is signed out at the service.
            RunUntil([&] { return service.Requests(Endpoint::Logout).size() == logouts + 1; });
            auto issued = service.IssuedTokens();
            // Assumes that a grant adds its access token and then one more token to the list,
            // which makes the last entry but one the access token of this case.
            std::string granted = issued[issued.size() - 2];
            // Waited for separately, because the service may have recorded the sign-out request
            // before the token is ended.
            RunUntil([&] { return !service.IsActive(granted); });
        } else {
            RunFrames(5);
            EXPECT_EQ(service.Requests(Endpoint::Logout).size(), logouts);
        }
        PointAt(service.BaseUrl(), 1);
    }
    service.ReleaseHeld();
    // A failed sign-in never forgets the remembered one.
    std::optional<std::string> email, password;
    SessionStore::TryGetSavedLogin(email, password);
    EXPECT_EQ(email, kEmail);
}

// Separates a profile that cannot be read from one that cannot be fetched: the first still gives a
// session, the second ends it.
TEST_F(AccountTest, AnUnreadableProfileStillSignsInAndKeepsTheStoredProfile) {
    SessionStore::SaveProfile(R"({"email":"kept@example.com"})");
    service.Set(Endpoint::Profile, {.Body = "garbage"});
    SignIn(manager);
    EXPECT_TRUE(manager.Token());
    EXPECT_FALSE(manager.Profile());
    // The manager has no profile to write, and it must not replace the stored one with an empty
    // record.
    manager.SaveTokens();
    EXPECT_TRUE(SessionStore::LoadToken());
    EXPECT_EQ(engine::JsonUtility::FromJson<UserProfile>(SessionStore::LoadProfile().value()).Email, "kept@example.com");
}

TEST_F(AccountTest, AutoLoginRefreshesTheStoredTokenAndStoresTheSession) {
    SignIn(manager);
    manager.SaveTokens();
    TokenResponse old = *manager.Token();

    // Shares no memory with the first manager, so the stored session is its only source.
    AccountManager restarted;
    ManagerOutcome outcome;
    restarted.AutoLogin(outcome.OnDone(), outcome.OnFailure());
    RunUntil([&] { return outcome.Calls() > 0; });
    ASSERT_EQ(outcome.done, 1);
    ASSERT_TRUE(restarted.Token());
    EXPECT_NE(restarted.Token()->AccessToken, old.AccessToken);
    EXPECT_EQ(restarted.Profile()->Email, kEmail);
    // AutoLogin has saved on its own. Were the old refresh token left in the store, the next start
    // would present one that has already been used.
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
    // Cuts the refresh token from the copy that goes into the store, while the access token
    // remains valid at the service and can be seen to end.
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
    // The callback came before the call returned, but the sign-out of the leftover access token
    // still needs frames to go out.
    RunUntil([&] { return !service.IsActive(stored.AccessToken); });
    EXPECT_EQ(service.Requests(Endpoint::Token).size(), 1u) << "no refresh was sent";
}

TEST_F(AccountTest, LogoutClearsTheSessionAndTheRememberedSignIn) {
    // Signed out: answered at once, nothing sent.
    SessionStore::SaveLogin(kEmail, kPassword);
    ManagerOutcome idle;
    // Without a session this finishes inside the call, yet it still forgets the remembered
    // sign-in.
    manager.Logout(idle.OnDone(), idle.OnError());
    EXPECT_EQ(idle.done, 1);
    std::optional<std::string> email, password;
    SessionStore::TryGetSavedLogin(email, password);
    EXPECT_FALSE(email);

    // Signed in: the service ends the token.
    SignIn(manager);
    manager.SaveTokens();
    // Kept aside because the manager no longer has the token after signing out.
    std::string access = manager.Token()->AccessToken;
    ManagerOutcome outcome;
    manager.Logout(outcome.OnDone(), outcome.OnError());
    RunUntil([&] { return outcome.Calls() > 0; });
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
    // The session must be signed in again first, since a manager without a token would answer at
    // once and never try the network.
    ManagerOutcome offline;
    manager.Logout(offline.OnDone(), offline.OnError());
    RunUntil([&] { return offline.Calls() > 0; });
    EXPECT_EQ(offline.errors, 1);
    EXPECT_FALSE(offline.text.empty());
    EXPECT_FALSE(manager.Token());
    EXPECT_FALSE(SessionStore::LoadToken());
}

TEST_F(AccountTest, ALateSignOutAnswerLeavesANewerSessionAlone) {
    SignIn(manager);
    std::string first = manager.Token()->AccessToken;
    // Thirty seconds is longer than RunUntil waits, so the answer can only come in time through
    // ReleaseHeld below, after the second session exists.
    service.Set(Endpoint::Logout, {.Delay = std::chrono::seconds(30)});
    ManagerOutcome logout;
    manager.Logout(logout.OnDone(), logout.OnError());
    // Makes sure the service has the first sign-out before the second sign-in starts; otherwise
    // the two might not overlap.
    RunUntil([&] { return service.Requests(Endpoint::Logout).size() == 1; });

    SignIn(manager);
    manager.SaveTokens();
    std::string second = manager.Token()->AccessToken;
    ASSERT_NE(first, second);

    service.ReleaseHeld();
    RunUntil([&] { return logout.Calls() > 0; });
    EXPECT_EQ(logout.done, 1);
    EXPECT_FALSE(service.IsActive(first));
    // The late answer belongs to the first token, so its callback runs but must leave the second
    // session alone.
    ASSERT_TRUE(manager.Token());
    EXPECT_EQ(manager.Token()->AccessToken, second);
    EXPECT_TRUE(manager.Profile());
    EXPECT_EQ(engine::JsonUtility::FromJson<TokenResponse>(SessionStore::LoadToken().value()).AccessToken, second);
}

TEST_F(AccountTest, TheStandInRunsAsItsOwnProgramForDemos) {
    fs::path sample = fs::path(LAUNCHER_SOURCE_DIR) / "config" / "deployment.sample.json";
    testsupport::WriteFile(temp / "users.json", R"({"users": [{"email": "demo@example.com", "password": "demo pass"}]})");
    Secrets().push_back("demo pass");
    uint16_t port = testsupport::FreeLoopbackPort();
    pid_t child = ::fork();
    if (child == 0) {
        // Sends the child's output to a file that the test can read once the child has stopped.
        int out = ::open((temp / "service.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(LAUNCHER_BINARY_DIR "/tests/account-service", "account-service", "--port", std::to_string(port).c_str(),
                "--cert", ca.CertFile().c_str(), "--key", ca.KeyFile().c_str(), "--users", (temp / "users.json").c_str(),
                "--deployment", sample.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    testsupport::WaitUntilListening(child, port, "account-service", (temp / "service.log").string());

    // Loads the same sample file the child was given, so client id and secret agree on both sides;
    // only the CA file and the address are replaced.
    DeploymentConfig config = DeploymentConfig::Load(sample);
    config.CaFile = ca.CaFile();
    config.AccountBaseUrl = "https://127.0.0.1:" + std::to_string(port) + "/";
    Secrets().push_back(config.ClientSecret);
    DeploymentConfig::SetCurrent(config);
    ManagerOutcome outcome;
    manager.Login("demo@example.com", "demo pass", outcome.OnDone(), outcome.OnFailure());
    RunUntil([&] { return outcome.Calls() > 0; });
    EXPECT_EQ(outcome.done, 1);
    EXPECT_EQ(manager.Profile().value_or(UserProfile{}).Email, "demo@example.com");
    // The child issued this token, so the fixture's service does not list it and TearDown would
    // miss it.
    Secrets().push_back(manager.Token().value_or(TokenResponse{}).AccessToken);

    testsupport::StopServerProcess(child);
    std::string printed = testsupport::ReadFile(temp / "service.log");
    // Compares the whole output, so any further line the program printed, an error included, fails
    // the test.
    EXPECT_EQ(printed, "listening on " + config.AccountBaseUrl + "\n");
}
