#pragma once
// The client of the product's account web service (an OAuth 2.0 authorization server): token by
// password, token refresh, profile and sign-out. Every request runs as a WebRequestCoroutine on
// the CoroutineRunner, so every callback arrives on the main thread, exactly once per request
// (an absent callback is not called). Main thread only.
//
// The base address, client id and client secret are deployment settings; the address formats are
// the service's. Every request ends within the deployment's answer time-out and takes at most
// AnswerBodyLimit bytes of answer; running out of either is a failed request (code 0 or the
// answer's status). The access token travels percent-encoded in the profile and sign-out addresses,
// as the service expects. No address, form body, token or password is ever logged or put into an
// error text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launchercore/app/AccountRecords.h"
#include "launchercore/app/WebRequestCoroutine.h"

namespace launchercore {

class AccountApiClient {
public:
    using TokenCallback = std::function<void(const TokenResponse&)>;
    // Called without a record when a 2xx answer cannot be read.
    using ProfileCallback = std::function<void(const std::optional<UserProfile>&)>;
    using LogoutCallback = std::function<void(const std::optional<LogoutResponse>&)>;
    // The HTTP status (0 when no answer arrived) and an error text.
    using ErrorCallback = std::function<void(int64_t code, const std::string& text)>;

    // {0} is the base address (ending in '/'), {1} the percent-encoded access token.
    static constexpr std::string_view TokenUrlFormat = "{0}oauth/token";
    static constexpr std::string_view ProfileUrlFormat = "{0}api/user/profile?access_token={1}";
    static constexpr std::string_view LogoutUrlFormat = "{0}api/user/logout?access_token={1}";

    // The largest answer the service is expected to give.
    static constexpr uint64_t AnswerBodyLimit = 64 * 1024;

    static constexpr std::string_view MissingRefreshTokenMessage = "No refresh token is stored.";
    // Error text of a token answer that is not a token record, or holds no access token (the
    // code is its HTTP status).
    static constexpr std::string_view UnreadableTokenMessage = "The token answer cannot be read.";
    static constexpr std::string_view NoAccessTokenMessage = "The token answer holds no access token.";
    // Error text, with code 0, when the deployment's account address is not https.
    static constexpr std::string_view InsecureAddressMessage = "The account service address is not https.";

    static AccountApiClient& Instance();

    static std::string BaseUrl();
    static std::string ClientId();
    static std::string ClientSecret();

    // POST of the password grant.
    void RequestToken(const std::string& email, const std::string& password, TokenCallback onSuccess,
                      ErrorCallback onError) const;
    // POST of the refresh-token grant. Without a record or refresh token: onError(401,
    // MissingRefreshTokenMessage) before returning, no request.
    void RefreshToken(const std::optional<TokenResponse>& token, TokenCallback onSuccess, ErrorCallback onError) const;
    // GET of the profile address.
    void GetProfile(const TokenResponse& token, ProfileCallback onSuccess, ErrorCallback onError) const;
    // GET of the sign-out address. Without a record: onSuccess with {Success = true} before
    // returning, no request.
    void RevokeToken(const std::optional<TokenResponse>& token, LogoutCallback onSuccess, ErrorCallback onError) const;

    // A new routine in state 0 for the request; nothing is sent until it is stepped.
    std::unique_ptr<WebRequestCoroutine> CreateRequestRoutine(std::shared_ptr<engine::WebRequest> request,
                                                              WebRequestCoroutine::ResponseHandler handler) const;

private:
    AccountApiClient() = default;
    void Start(std::shared_ptr<engine::WebRequest> request, WebRequestCoroutine::ResponseHandler handler) const;
    void PostTokenForm(const engine::WebRequest::Form& form, TokenCallback onSuccess, ErrorCallback onError) const;
};

}  // namespace launchercore
