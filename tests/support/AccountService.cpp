/*
 * Answers the token, profile and sign-out requests of an account service from state kept in
 * memory. Each handler first lets Scripted delay or replace the answer, and only then takes lock_
 * and does its own work. Sessions live in two maps that point at each other, access token to
 * session and refresh token to access token, so an entry must enter or leave both under one lock.
 * The test's thread shares that lock when it changes behaviours, releases held requests or looks
 * at tokens.
 */
#include "tests/support/AccountService.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "launchercore/foundation/Base64.h"

namespace testsupport {
namespace {

using Json = nlohmann::ordered_json;

// Answers built here carry the no-store header; those written by Scripted do not.
void Answer(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
    response.set_header("Cache-Control", "no-store");
}

void OAuthError(httplib::Response& response, int status, const char* error) { Answer(response, status, {{"error", error}}); }

}  // namespace

AccountService::AccountService(TlsFiles tls, std::string clientId, std::string clientSecret, std::vector<AccountUser> users)
    : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)), users_(std::move(users)), server_(std::move(tls)) {
    server_.Post(TokenPath, [this](const httplib::Request& q, httplib::Response& r) { Token(q, r); });
    server_.Get(ProfilePath, [this](const httplib::Request& q, httplib::Response& r) { Profile(q, r); });
    server_.Get(LogoutPath, [this](const httplib::Request& q, httplib::Response& r) { Logout(q, r); });
}

// Ends the waits in Scripted before server_ is destroyed; otherwise a request held with
// UntilReleased could sit in its handler for up to ten minutes. The flag is set under the lock so
// that a handler about to wait cannot miss it.
AccountService::~AccountService() {
    std::lock_guard guard(lock_);
    stopping_ = true;
    released_.notify_all();
}

void AccountService::Start(uint16_t port) { server_.Start(port); }

// Replaces the endpoint's whole behaviour. A request already held goes on with the copy it took.
void AccountService::Set(Endpoint endpoint, Behaviour behaviour) {
    std::lock_guard guard(lock_);
    behaviours_[endpoint] = std::move(behaviour);
}

void AccountService::ResetBehaviours() {
    std::lock_guard guard(lock_);
    behaviours_.clear();
}

// Clearing the delays lets later requests through, and raising releases_ frees those already
// waiting. Status and Body stay, so a scripted failure is still answered after the release.
void AccountService::ReleaseHeld() {
    std::lock_guard guard(lock_);
    for (auto& [endpoint, behaviour] : behaviours_) behaviour.Delay = std::chrono::milliseconds(0);
    ++releases_;
    released_.notify_all();
}

std::vector<RecordedRequest> AccountService::Requests(Endpoint endpoint) const {
    const char* path = endpoint == Endpoint::Token ? TokenPath : endpoint == Endpoint::Profile ? ProfilePath : LogoutPath;
    std::vector<RecordedRequest> found;
    for (auto& request : server_.Requests())
        if (request.Path == path) found.push_back(std::move(request));
    return found;
}

// Tokens are only ever added to this list, so it also holds those used up by a refresh or ended by
// a sign-out.
std::vector<std::string> AccountService::IssuedTokens() const {
    std::lock_guard guard(lock_);
    return issued_;
}

// Knows access tokens only: a refresh token gives false even while it can still be used.
bool AccountService::IsActive(const std::string& accessToken) const {
    std::lock_guard guard(lock_);
    return sessions_.count(accessToken) != 0;
}

// False sends the handler on to its normal answer, possibly after a delay. Must be called without
// lock_ held, since it takes the lock itself.
bool AccountService::Scripted(Endpoint endpoint, httplib::Response& response) {
    std::unique_lock guard(lock_);
    auto it = behaviours_.find(endpoint);
    if (it == behaviours_.end()) return false;
    // Copied because the wait below gives up the lock, and ResetBehaviours may then erase the
    // entry the iterator points to.
    Behaviour behaviour = it->second;
    if (behaviour.Delay.count() > 0) {
        // The wait ends once the count differs from the one seen here: a request that saw 0 wakes
        // when ReleaseHeld makes it 1. Unlike a flag, a count needs no resetting for the next held
        // request.
        uint64_t releases = releases_;
        released_.wait_for(guard, behaviour.Delay, [&] { return stopping_ || releases_ != releases; });
    }
    // A behaviour with only a Delay ends here and gets the normal answer. Status 503 without a
    // Body is answered with an empty body, and a Body without a Status with 200.
    if (behaviour.Status == 0 && behaviour.Body.empty()) return false;
    response.status = behaviour.Status == 0 ? 200 : behaviour.Status;
    response.set_content(behaviour.Body, "application/json");
    return true;
}

// The caller holds lock_, which guards counter_ and issued_. 22 bytes make 32 Base64 characters
// ending in "==", so the first token ends in "==+/1". The counter keeps tokens distinct whatever
// the random part is.
std::string AccountService::NewToken() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string bytes(24, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    // Every token holds '+', '/' and '=': a client that does not percent-encode them fails.
    std::string token = launchercore::Base64::Encode(bytes.substr(0, 22)) + "+/" + std::to_string(++counter_);
    issued_.push_back(token);
    return token;
}

// The caller holds lock_. The access token is made first, so issued_ lists each pair as access,
// then refresh. The lifetime of 3600 seconds is only reported to the client: a session ends by
// refresh or sign-out, not by time.
void AccountService::Issue(const std::string& email, httplib::Response& response) {
    std::string access = NewToken();
    std::string refresh = NewToken();
    sessions_[access] = {email, refresh};
    refreshTokens_[refresh] = access;
    Answer(response, 200,
           {{"token_type", "Bearer"}, {"expires_in", 3600}, {"access_token", access}, {"refresh_token", refresh}});
}

void AccountService::Token(const httplib::Request& request, httplib::Response& response) {
    if (Scripted(Endpoint::Token, response)) return;
    // Compares only the start of the header, so a charset after the media type is accepted.
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
        return OAuthError(response, 400, "invalid_request");
    // Taken only after Scripted has returned: it locks the same mutex, which is not recursive.
    std::lock_guard guard(lock_);
    if (request.get_param_value("client_id") != clientId_ || request.get_param_value("client_secret") != clientSecret_)
        return OAuthError(response, 401, "invalid_client");
    std::string grant = request.get_param_value("grant_type");
    if (grant == "password") {
        // An unknown email and a wrong password both fall through to the same invalid_grant
        // answer.
        for (const auto& user : users_)
            if (user.Email == request.get_param_value("username") && user.Password == request.get_param_value("password"))
                return Issue(user.Email, response);
        return OAuthError(response, 401, "invalid_grant");
    }
    if (grant == "refresh_token") {
        auto it = refreshTokens_.find(request.get_param_value("refresh_token"));
        if (it == refreshTokens_.end()) return OAuthError(response, 401, "invalid_grant");
        // The refresh token is used up; its access token ends with it.
        std::string email = sessions_[it->second].Email;
        // The session goes first because the refresh entry holds its key. The email was copied out
        // beforehand, since Issue needs it after the session is gone. A second use of the old
        // refresh token gets invalid_grant.
        sessions_.erase(it->second);
        refreshTokens_.erase(it);
        return Issue(email, response);
    }
    OAuthError(response, 400, "unsupported_grant_type");
}

void AccountService::Profile(const httplib::Request& request, httplib::Response& response) {
    if (Scripted(Endpoint::Profile, response)) return;
    std::lock_guard guard(lock_);
    auto session = sessions_.find(request.get_param_value("access_token"));
    if (session == sessions_.end()) return OAuthError(response, 401, "invalid_token");
    // The reference into the session stays valid because lock_ is held to the end. Without a
    // matching user the display name remains the email.
    const std::string& email = session->second.Email;
    std::string name = email;
    for (const auto& user : users_)
        if (user.Email == email) name = user.DisplayName;
    // The names are cut at the first space: "Eva Maria Novak" gives "Eva" and "Maria Novak", while
    // "Eva" alone leaves the last name empty.
    Answer(response, 200,
           {{"id", std::to_string(std::hash<std::string>()(email) % 1000000)},
            {"username", email.substr(0, email.find('@'))},
            {"display_name", name},
            {"email", email},
            {"first_name", name.substr(0, name.find(' '))},
            {"last_name", name.find(' ') == std::string::npos ? "" : name.substr(name.find(' ') + 1)},
            {"country", "SK"},
            {"language", "en"},
            {"created_at", "2024-01-01T00:00:00Z"}});
}

void AccountService::Logout(const httplib::Request& request, httplib::Response& response) {
    if (Scripted(Endpoint::Logout, response)) return;
    std::lock_guard guard(lock_);
    auto session = sessions_.find(request.get_param_value("access_token"));
    // An unknown token is answered with status 200 too, so a client learns of it only from
    // "success" in the body.
    if (session == sessions_.end()) return Answer(response, 200, {{"success", false}, {"message", "Unknown token."}});
    // Erased while the session still holds its refresh token; afterwards neither token of the pair
    // works.
    refreshTokens_.erase(session->second.RefreshToken);
    sessions_.erase(session);
    Answer(response, 200, {{"success", true}, {"message", "Signed out."}});
}

std::vector<AccountUser> AccountService::ReadUsers(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the users file " + file.string());
    // Parsing without exceptions turns a syntax error into a discarded value, so it ends in the
    // same error as a missing list.
    Json json = Json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.contains("users") || !json["users"].is_array())
        throw std::runtime_error("the users file " + file.string() + " has no list \"users\"");
    std::vector<AccountUser> users;
    // A field that is absent becomes an empty string; an empty list gives no users and no error.
    for (const auto& user : json["users"])
        users.push_back({user.value("email", ""), user.value("password", ""), user.value("displayName", "")});
    return users;
}

}  // namespace testsupport
