#include "launchercore/app/AccountManager.h"

#include "engine/Debug.h"
#include "engine/JsonUtility.h"
#include "launchercore/app/AccountApiClient.h"
#include "launchercore/foundation/SessionStore.h"

namespace launchercore {

AccountManager& AccountManager::Instance() {
    static AccountManager manager;
    return manager;
}

void AccountManager::SetToken(std::optional<TokenResponse> token) {
    token_ = std::move(token);
    ++generation_;
}

void AccountManager::ClearSession() {
    token_.reset();
    profile_.reset();
    ++generation_;
    SessionStore::SaveToken(std::nullopt);
    SessionStore::SaveProfile(std::nullopt);
}

void AccountManager::Login(const std::string& email, const std::string& password, DoneCallback onDone,
                           ErrorCallback onError) {
    if (signInInFlight_) return;
    signInInFlight_ = true;
    AccountApiClient::Instance().RequestToken(
        email, password,
        [this, onDone, onError](const TokenResponse& token) {
            SetToken(token);
            RequestProfile(false, onDone, onError);
        },
        [this, onError](int64_t code, const std::string& text) { Fail(code, text, onError); });
}

void AccountManager::AutoLogin(DoneCallback onDone, ErrorCallback onError) {
    if (signInInFlight_) return;
    std::optional<TokenResponse> stored;
    if (auto json = SessionStore::LoadToken()) {
        try {
            stored = engine::JsonUtility::FromJson<TokenResponse>(*json);
        } catch (const engine::JsonError& e) {
            engine::Debug::LogError(std::string("The stored token cannot be read: ") + e.what());
            SessionStore::SaveToken(std::nullopt);
        }
    }
    SetToken(stored);
    if (!token_) {
        if (onError) onError("");
        return;
    }
    signInInFlight_ = true;
    AccountApiClient::Instance().RefreshToken(
        token_,
        [this, onDone, onError](const TokenResponse& token) {
            SetToken(token);
            RequestProfile(true, onDone, onError);
        },
        [this, onError](int64_t code, const std::string& text) { Fail(code, text, onError); });
}

void AccountManager::RequestProfile(bool store, DoneCallback onDone, ErrorCallback onError) {
    AccountApiClient::Instance().GetProfile(
        *token_,
        [this, store, onDone](const std::optional<UserProfile>& profile) {
            signInInFlight_ = false;
            profile_ = profile;
            if (store) SaveTokens();
            if (onDone) onDone(true);
        },
        [this, onError](int64_t code, const std::string& text) { Fail(code, text, onError); });
}

void AccountManager::Fail(int64_t code, const std::string& text, const ErrorCallback& onError) {
    signInInFlight_ = false;
    engine::Debug::LogError(std::to_string(code) + LogSeparator + text);
    if (token_) RevokeSession(nullptr, nullptr);
    ClearSession();
    if (onError) onError("");
}

void AccountManager::Logout(DoneCallback onDone, ErrorCallback onError) {
    SessionStore::SaveLogin(std::string(), std::string());
    RevokeSession(std::move(onDone), std::move(onError));
}

void AccountManager::RevokeSession(DoneCallback onDone, ErrorCallback onError) {
    uint64_t session = generation_;
    AccountApiClient::Instance().RevokeToken(
        token_,
        [this, session, onDone](const std::optional<LogoutResponse>&) {
            if (session == generation_) ClearSession();
            if (onDone) onDone(true);
        },
        [this, session, onError](int64_t, const std::string& text) {
            if (session == generation_) ClearSession();
            if (onError) onError(text);
        });
}

void AccountManager::SaveTokens() {
    if (token_) SessionStore::SaveToken(engine::JsonUtility::ToJson(*token_));
    if (profile_) SessionStore::SaveProfile(engine::JsonUtility::ToJson(*profile_));
}

}  // namespace launchercore
