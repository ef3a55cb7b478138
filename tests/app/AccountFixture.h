#pragma once
// The account tests' set-up: the account-service stand-in over HTTPS (private test CA), the
// launcher's account manager, frames stepped like the player steps them, and a check of the
// player log for every secret the tests used.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/WebRequest.h"
#include "engine/player/Player.h"
#include "launchercore/app/AccountApiClient.h"
#include "launchercore/app/AccountManager.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "platform/DataProtection.h"
#include "tests/support/AccountService.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestWorld.h"

namespace accounttest {

namespace fs = std::filesystem;
using namespace launchercore;
using testsupport::AccountService;
using testsupport::FramesUntil;
using testsupport::TempDir;
using Endpoint = AccountService::Endpoint;

inline const std::string kClientSecret = "client secret & =+% ž";
inline const std::string kEmail = "ada@example.com";
inline const std::string kPassword = "correct horse";
// Values a form must escape, and non-ASCII text.
inline const std::string kOddEmail = "ad+a&b=c%20d@example.com";
inline const std::string kOddPassword = "p&ss=w+rd%41 žluťoučký kůň ✓";

// Every secret the tests used, so the log check at the end can look for them.
inline std::vector<std::string>& Secrets() {
    static std::vector<std::string> secrets{kClientSecret, kPassword, kOddPassword};
    return secrets;
}

// The player log of the whole test program (failures of sign-in and sign-out included), checked
// for passwords, the client secret and every token issued when the program ends.
class LogCheck : public ::testing::Environment {
public:
    void SetUp() override {
        engine::Debug::SetConsoleEnabled(false);
        engine::Debug::SetLogFile(dir.Path() / "player.log");
    }
    void TearDown() override {
        std::string log = fs::exists(dir / "player.log") ? testsupport::ReadFile(dir / "player.log") : "";
        for (const auto& secret : Secrets()) {
            EXPECT_EQ(log.find(secret), std::string::npos) << "a secret is in the player log";
            EXPECT_EQ(log.find(engine::WebRequest::EscapeURL(secret)), std::string::npos) << "a secret is in the player log";
        }
    }
    TempDir dir{"account-log"};
};
inline const auto* const logCheck = ::testing::AddGlobalTestEnvironment(new LogCheck);

// Decodes one application/x-www-form-urlencoded body into its fields, in order.
inline std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size()) {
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
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string field = body.substr(start, end - start);
        size_t equals = field.find('=');
        EXPECT_NE(equals, std::string::npos) << "a form field without '='";
        fields.emplace_back(decode(field.substr(0, equals)), decode(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

inline std::string DecodeFormValue(const std::string& body, const std::string& name) {
    for (const auto& [field, value] : DecodeForm(body))
        if (field == name) return value;
    return "(missing)";
}

struct Outcome {
    int successes = 0;
    int errors = 0;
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

struct ManagerOutcome {
    int done = 0;
    int errors = 0;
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

class AccountTest : public ::testing::Test {
protected:
    const testsupport::TestCa& ca = testsupport::TestCa::Instance();
    TempDir temp{"account"};
    AccountService service{{ca.CertFile(), ca.KeyFile()},
                           "launcher-test",
                           kClientSecret,
                           {{kEmail, kPassword, "Ada Lovelace"}, {kOddEmail, kOddPassword, "Odd Person"}}};
    AccountManager manager;
    testsupport::TestWorld world;

    void SetUp() override {
        service.Start();
        PointAt(service.BaseUrl());
        engine::Application::SetPersistentDataPath(temp / "data");
        engine::Application::SetCommonAppDataFolder(temp / "common");
        engine::PlayerPrefs::SetFile(temp / "prefs.json");
        platform::DataProtection::SetKeyFolder(temp / "keys");
    }
    void TearDown() override {
        for (const auto& token : service.IssuedTokens()) Secrets().push_back(token);
    }

    // Also trusts the test CA: the deployment's CA file is the one every transfer checks against.
    void PointAt(const std::string& baseUrl, long answerTimeoutSeconds = 30) {
        world.Deploy([&](DeploymentConfig& config) {
            config.AccountBaseUrl = baseUrl;
            config.AnswerTimeoutSeconds = answerTimeoutSeconds;
            config.CaFile = ca.CaFile();
            config.ClientId = "launcher-test";
            config.ClientSecret = kClientSecret;
        });
    }

    // A few more frames, so a second callback would show.
    static void RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            engine::Player::RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Asks the client for a token; frames run until the outcome has its first call.
    static void RequestToken(Outcome& outcome, const std::string& email = kEmail, const std::string& password = kPassword) {
        AccountApiClient::Instance().RequestToken(
            email, password, [&outcome](const TokenResponse& t) { ++outcome.successes, outcome.token = t; }, outcome.OnError());
        ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
    }

    TokenResponse SignedInToken(const std::string& email = kEmail, const std::string& password = kPassword) {
        Outcome outcome;
        RequestToken(outcome, email, password);
        EXPECT_EQ(outcome.successes, 1) << outcome.code << " " << outcome.text;
        return outcome.token.value_or(TokenResponse{});
    }

    void SignIn(AccountManager& m) {
        ManagerOutcome outcome;
        m.Login(kEmail, kPassword, outcome.OnDone(), outcome.OnFailure());
        ASSERT_TRUE(FramesUntil([&] { return outcome.Calls() > 0; }));
        ASSERT_EQ(outcome.done, 1);
    }
};

}  // namespace accounttest
