/*
 * Sends the sign-in, token refresh, profile and sign-out requests to the account service and turns
 * each answer into one of two callbacks. A public call first checks what it can without the
 * network, then builds the address from a format, and Start hands the request to the coroutine
 * runner with a handler made by Handle. Checks that fail early call back before the method
 * returns; network answers arrive later, through the handler. The client keeps no token itself, so
 * callers pass theirs in each time.
 */
#include "launchercore/app/AccountApiClient.h"

#include "engine/Debug.h"
#include "engine/JsonUtility.h"
#include "launchercore/foundation/CoroutineRunner.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "platform/TransferPolicy.h"

namespace launchercore {
namespace {

using engine::WebRequest;
using ResponseHandler = WebRequestCoroutine::ResponseHandler;

// Fills the first {0} with the base address and the first {1} with the escaped token; a format
// without a slot is left as it is. The token goes in last, so its text is never searched for {0}.
std::string Address(std::string_view format, const std::string& token = {}) {
    std::string address(format);
    if (auto at = address.find("{0}"); at != std::string::npos) address.replace(at, 3, AccountApiClient::BaseUrl());
    if (auto at = address.find("{1}"); at != std::string::npos) address.replace(at, 3, WebRequest::EscapeURL(token));
    return address;
}

// Passwords and tokens go only to the account service over TLS.
bool BaseIsHttps(const AccountApiClient::ErrorCallback& onError) {
    // Code 0 is no HTTP status, which lets onError tell this refusal from an answer of the server.
    // Callers must return on false, since onError has then already been told.
    bool https = platform::TransferPolicy::Scheme(AccountApiClient::BaseUrl()) == "https";
    if (!https && onError) onError(0, std::string(AccountApiClient::InsecureAddressMessage));
    return https;
}

// The answer of every request: onError for a failed request (no body is read), else onAnswer
// with the body read as R, or without a record (and one error line naming `what`) when it cannot
// be read. The request is disposed after the callback.
template <class R>
ResponseHandler Handle(const char* what, std::function<void(const std::optional<R>&, const WebRequest&)> onAnswer,
                       AccountApiClient::ErrorCallback onError) {
    // The handler outlives this call and keeps only the pointer `what`, so pass a string literal
    // or other text that lives as long.
    return [what, onAnswer = std::move(onAnswer), onError = std::move(onError)](WebRequest& request) {
        // The destructor disposes the request on every way out, including the early return and an
        // exception from a callback. Callbacks may read the request but must not keep the
        // reference.
        struct DisposeAfter {
            WebRequest& request;
            ~DisposeAfter() { request.Dispose(); }
        } disposeAfter{request};
        if (request.GetResult() != WebRequest::Result::Success) {
            if (onError) onError(request.ResponseCode(), request.Error());
            return;
        }
        std::optional<R> record;
        // Only JsonError is caught, and it leaves the record empty; any other exception leaves the
        // handler.
        try {
            record = engine::JsonUtility::FromJson<R>(request.Text());
        } catch (const engine::JsonError& e) {
            engine::Debug::LogError(std::string("The ") + what + " answer cannot be read: " + e.what());
        }
        // Called without a check for an empty function, so whoever calls Handle must pass a real
        // one.
        onAnswer(record, request);
    };
}

// A profile or sign-out answer that cannot be read still counts as an answer.
template <class R>
ResponseHandler HandleOptional(const char* what, std::function<void(const std::optional<R>&)> onSuccess,
                               AccountApiClient::ErrorCallback onError) {
    // The caller's onSuccess may be empty, so it is wrapped in a lambda that checks it; Handle
    // itself would call it blindly.
    return Handle<R>(
        what,
        [onSuccess = std::move(onSuccess)](const std::optional<R>& record, const WebRequest&) {
            if (onSuccess) onSuccess(record);
        },
        std::move(onError));
}

}  // namespace

AccountApiClient& AccountApiClient::Instance() {
    static AccountApiClient client;
    return client;
}

std::string AccountApiClient::BaseUrl() { return DeploymentConfig::Current().AccountBaseUrl; }
std::string AccountApiClient::ClientId() { return DeploymentConfig::Current().ClientId; }
std::string AccountApiClient::ClientSecret() { return DeploymentConfig::Current().ClientSecret; }

void AccountApiClient::RequestToken(const std::string& email, const std::string& password, TokenCallback onSuccess,
                                    ErrorCallback onError) const {
    PostTokenForm({{"grant_type", "password"},
                   {"client_id", ClientId()},
                   {"client_secret", ClientSecret()},
                   {"username", email},
                   {"password", password}},
                  std::move(onSuccess), std::move(onError));
}

// Without a refresh token there is nothing to send: onError gets 401 at once, the same code a
// server uses for a refused sign-in, and no request is made.
void AccountApiClient::RefreshToken(const std::optional<TokenResponse>& token, TokenCallback onSuccess,
                                    ErrorCallback onError) const {
    if (!token || token->RefreshToken.empty()) {
        if (onError) onError(401, std::string(MissingRefreshTokenMessage));
        return;
    }
    PostTokenForm({{"grant_type", "refresh_token"},
                   {"client_id", ClientId()},
                   {"client_secret", ClientSecret()},
                   {"refresh_token", token->RefreshToken}},
                  std::move(onSuccess), std::move(onError));
}

// Both token calls end here. onError is copied rather than moved because two places need it: the
// lambda below for an unusable answer, and Handle for a failed request.
void AccountApiClient::PostTokenForm(const WebRequest::Form& form, TokenCallback onSuccess, ErrorCallback onError) const {
    if (!BaseIsHttps(onError)) return;
    auto request = WebRequest::Post(Address(TokenUrlFormat), form);
    request->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request->SetRequestHeader("Accept", "application/json");
    // A 2xx answer that is not a token record, or grants no access, still ends the caller's
    // sign-in: as an error.
    auto onAnswer = [onSuccess = std::move(onSuccess), onError](const std::optional<TokenResponse>& token,
                                                                const WebRequest& answered) {
        // The code passed on is that of the answer, so onError can receive a 200 here: callers
        // must not read a 2xx code as success.
        if (!token || token->AccessToken.empty()) {
            if (onError)
                onError(answered.ResponseCode(),
                        std::string(token ? NoAccessTokenMessage : UnreadableTokenMessage));
        } else if (onSuccess) {
            onSuccess(*token);
        }
    };
    Start(std::move(request), Handle<TokenResponse>("token", std::move(onAnswer), onError));
}

void AccountApiClient::GetProfile(const TokenResponse& token, ProfileCallback onSuccess, ErrorCallback onError) const {
    if (!BaseIsHttps(onError)) return;
    Start(WebRequest::Get(Address(ProfileUrlFormat, token.AccessToken)),
          HandleOptional<UserProfile>("profile", std::move(onSuccess), std::move(onError)));
}

// Having no token counts as signed out already: onSuccess runs at once, even before the https
// check. With a token, an unreadable answer also reaches onSuccess, but without a record.
void AccountApiClient::RevokeToken(const std::optional<TokenResponse>& token, LogoutCallback onSuccess,
                                   ErrorCallback onError) const {
    if (!token) {
        if (onSuccess) onSuccess(LogoutResponse{.Success = true});
        return;
    }
    if (!BaseIsHttps(onError)) return;
    Start(WebRequest::Get(Address(LogoutUrlFormat, token->AccessToken)),
          HandleOptional<LogoutResponse>("sign-out", std::move(onSuccess), std::move(onError)));
}

std::unique_ptr<WebRequestCoroutine> AccountApiClient::CreateRequestRoutine(std::shared_ptr<WebRequest> request,
                                                                            ResponseHandler handler) const {
    return std::make_unique<WebRequestCoroutine>(std::move(request), std::move(handler));
}

// The timeout and body limit are set before the routine starts, so every request of this client
// runs under them. Nothing is returned, so callers learn the outcome only through their callbacks.
void AccountApiClient::Start(std::shared_ptr<WebRequest> request, ResponseHandler handler) const {
    request->SetTimeout(DeploymentConfig::Current().AnswerTimeoutSeconds);
    request->SetBodyLimit(AnswerBodyLimit);
    CoroutineRunner::Instance()->Run(CreateRequestRoutine(std::move(request), std::move(handler)));
}

}  // namespace launchercore
