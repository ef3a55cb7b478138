#pragma once
// A stand-in of the product's account web service for tests and the local demo: an HTTPS server
// on loopback (certificate of a private CA) with the OAuth 2.0 token endpoint (password and
// refresh-token grants, client id and secret checked), the profile request and the sign-out
// request, both taking the access token from the address. Tokens are random Base64 texts, so
// they hold '+', '/' and '=' that a client must percent-encode. Each endpoint can be told to fail
// with a status, answer a body of its own (garbage) or hold its answer back.
//
// Nothing it receives (addresses, forms, tokens, passwords) is ever printed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ScriptedHttpServer.h"

namespace testsupport {

struct AccountUser {
    std::string Email;
    std::string Password;
    std::string DisplayName;
};

class AccountService {
public:
    enum class Endpoint { Token, Profile, Logout };
    // Paths below the base address.
    static constexpr const char* TokenPath = "/oauth/token";
    static constexpr const char* ProfilePath = "/api/user/profile";
    static constexpr const char* LogoutPath = "/api/user/logout";

    struct Behaviour {
        int Status = 0;          // not 0: answer this status (with Body) instead of the service's
        std::string Body;        // not empty: answer this body (with Status, else 200)
        std::chrono::milliseconds Delay{0};  // hold the answer this long (ReleaseHeld ends it early)
    };
    // A Delay that outlasts any answer time-out of a test: the answer waits for ReleaseHeld.
    static constexpr std::chrono::milliseconds UntilReleased = std::chrono::minutes(10);

    AccountService(TlsFiles tls, std::string clientId, std::string clientSecret, std::vector<AccountUser> users);
    ~AccountService();

    // Listens on 127.0.0.1:`port` (a free one when 0).
    void Start(uint16_t port = 0);
    uint16_t Port() const { return server_.Port(); }
    std::string BaseUrl() const { return server_.BaseUrl(); }

    void Set(Endpoint endpoint, Behaviour behaviour);
    void ResetBehaviours();
    // Answers every held request now and holds no later one (until a Set holds them again): a
    // request still on its way when the test releases it is not held either.
    void ReleaseHeld();

    std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
    std::vector<RecordedRequest> Requests(Endpoint endpoint) const;
    // Every access and refresh token issued so far.
    std::vector<std::string> IssuedTokens() const;
    bool IsActive(const std::string& accessToken) const;

    // Reads users from a JSON file: {"users": [{"email": ..., "password": ..., "displayName": ...}]}.
    static std::vector<AccountUser> ReadUsers(const std::filesystem::path& file);

private:
    struct Session {
        std::string Email;
        std::string RefreshToken;
    };
    void Token(const httplib::Request& request, httplib::Response& response);
    void Profile(const httplib::Request& request, httplib::Response& response);
    void Logout(const httplib::Request& request, httplib::Response& response);
    // Applies the scripted behaviour; true when it answered.
    bool Scripted(Endpoint endpoint, httplib::Response& response);
    std::string NewToken();
    void Issue(const std::string& email, httplib::Response& response);

    std::string clientId_;
    std::string clientSecret_;
    std::vector<AccountUser> users_;

    mutable std::mutex lock_;
    std::condition_variable released_;
    uint64_t releases_ = 0;
    bool stopping_ = false;
    std::map<Endpoint, Behaviour> behaviours_;
    std::map<std::string, Session> sessions_;         // by access token
    std::map<std::string, std::string> refreshTokens_;  // refresh token -> access token
    std::vector<std::string> issued_;
    uint64_t counter_ = 0;

    ScriptedHttpServer server_;  // last: stopped first, while the state above still lives
};

}  // namespace testsupport
