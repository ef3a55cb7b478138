/*
 * Runs a sign-in as a chain of web requests: a password grant or a refresh of the stored token
 * ends in SetToken, and RequestProfile then reads the profile with that token. A failure at either
 * step goes to Fail, which signs out the token still held, clears the session and reports.
 * signInInFlight_ spans the whole chain and is cleared at both ends of it. generation_ ties a
 * sign-out to the session it was sent for.
 */
#include "launchercore/app/AccountManager.h"

#include "engine/Debug.h"
#include "engine/JsonUtility.h"
#include "launchercore/app/AccountApiClient.h"
#include "launchercore/foundation/SessionStore.h"

namespace launchercore {
namespace {

// The token endpoint refuses a grant with 400 or 401 (RFC 6749, 5.2); 403 refuses the account.
SignInFailure TokenFailure(int64_t code) {
    return code == 400 || code == 401 || code == 403 ? SignInFailure::Refused : SignInFailure::Unavailable;
}

}  // namespace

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
                           SignInErrorCallback onError) {
    if (signInInFlight_) return;
    signInInFlight_ = true;
    AccountApiClient::Instance().RequestToken(
        email, password,
        [this, onDone, onError](const TokenResponse& token) {
            SetToken(token);
            RequestProfile(false, onDone, onError);
        },
        [this, onError](int64_t code, const std::string& text) {
            Fail(code, text, TokenFailure(code), onError);
        });
}

void AccountManager::AutoLogin(DoneCallback onDone, SignInErrorCallback onError) {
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
    // Runs even with nothing stored: a token held from before is dropped, and the raised
    // generation keeps a late sign-out answer from clearing this attempt.
    SetToken(stored);
    if (!token_) {
        if (onError) onError(SignInFailure::Refused);
        return;
    }
    // Set before the request, because a stored record without a refresh token fails with 401
    // inside the call below; Fail then clears the flag and reports Refused before AutoLogin
    // returns.
    signInInFlight_ = true;
    AccountApiClient::Instance().RefreshToken(
        token_,
        [this, onDone, onError](const TokenResponse& token) {
            SetToken(token);
            RequestProfile(true, onDone, onError);
        },
        [this, onError](int64_t code, const std::string& text) {
            Fail(code, text, TokenFailure(code), onError);
        });
}

void AccountManager::RequestProfile(bool store, DoneCallback onDone, SignInErrorCallback onError) {
    AccountApiClient::Instance().GetProfile(
        *token_,
        [this, store, onDone](const std::optional<UserProfile>& profile) {
            // Cleared before onDone runs, so the callback can start another sign-in.
            signInInFlight_ = false;
            signedOut_ = false;
            profile_ = profile;
            // An unreadable profile still counts as signed in: the new token is stored and the
            // stored profile stays as it was.
            if (store) SaveTokens();
            if (onDone) onDone(true);
        },
        // The token was just granted: a refused profile is the service's fault, not the user's.
        [this, onError](int64_t code, const std::string& text) {
            Fail(code, text, SignInFailure::Unavailable, onError);
        });
}

void AccountManager::Fail(int64_t code, const std::string& text, SignInFailure failure,
                          const SignInErrorCallback& onError) {
    signInInFlight_ = false;
    engine::Debug::LogError(std::to_string(code) + LogSeparator + text);
    // Before ClearSession, which drops the token this needs. ClearSession also raises the
    // generation, say from 4 to 5, so the late sign-out answer for 4 leaves a newer session alone.
    if (token_) RevokeSession(nullptr, nullptr);
    ClearSession();
    if (onError) onError(failure);
}

void AccountManager::Logout(DoneCallback onDone, ErrorCallback onError) {
    signedOut_ = true;
    SessionStore::SaveLogin(std::string(), std::string());
    RevokeSession(std::move(onDone), std::move(onError));
}

// With no token the client answers at once, so the clearing and onDone(true) happen before this
// returns.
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
