#pragma once
// The JSON records of the account web service, read and written by the engine's JsonUtility.
// Member names are the service's; members missing from an answer keep their defaults. The token
// and profile records are also what the session store keeps.
#include <cstdint>
#include <string>

namespace launchercore {

// The token endpoint's answer (OAuth 2.0 names).
struct TokenResponse {
    std::string TokenType;
    int64_t ExpiresIn = 0;
    std::string AccessToken;
    std::string RefreshToken;

    template <class Self, class Visitor>
    static void JsonMembers(Self& self, Visitor& v) {
        v("token_type", self.TokenType);
        v("expires_in", self.ExpiresIn);
        v("access_token", self.AccessToken);
        v("refresh_token", self.RefreshToken);
    }
};

// The profile request's answer; the launcher reads only Email.
struct UserProfile {
    std::string Id;
    std::string UserName;
    std::string DisplayName;
    std::string Email;
    std::string FirstName;
    std::string LastName;
    std::string Country;
    std::string Language;
    std::string CreatedAt;

    template <class Self, class Visitor>
    static void JsonMembers(Self& self, Visitor& v) {
        v("id", self.Id);
        v("username", self.UserName);
        v("display_name", self.DisplayName);
        v("email", self.Email);
        v("first_name", self.FirstName);
        v("last_name", self.LastName);
        v("country", self.Country);
        v("language", self.Language);
        v("created_at", self.CreatedAt);
    }
};

// The sign-out request's answer.
struct LogoutResponse {
    bool Success = false;
    std::string Message;

    template <class Self, class Visitor>
    static void JsonMembers(Self& self, Visitor& v) {
        v("success", self.Success);
        v("message", self.Message);
    }
};

}  // namespace launchercore
