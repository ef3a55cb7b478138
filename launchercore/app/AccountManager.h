#pragma once
// The signed-in session of the launcher (token record and profile) and the sign-in, automatic
// sign-in and sign-out operations on the account web service. Callers see success, or of a failed
// sign-in only whether the service refused it or could not be used (SignInFailure); the code and
// error text go to the player log. Main thread only; every operation returns at once and reports
// through its callbacks (absent callbacks are not called; done is only ever called with true).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launchercore/app/AccountRecords.h"

namespace launchercore {

// Why a sign-in failed, as far as the user can act on it.
enum class SignInFailure {
    // The service refused the credentials or the stored token (or nothing was stored): they
    // have to be typed again.
    Refused,
    // No usable answer: the service could not be reached, failed (5xx), did not answer in time
    // or answered something that is no grant. Trying again later may succeed.
    Unavailable,
};

class AccountManager {
public:
    using DoneCallback = std::function<void(bool)>;
    using ErrorCallback = std::function<void(const std::string&)>;
    using SignInErrorCallback = std::function<void(SignInFailure)>;

    // Separator of the error log line "<code><separator><error text>".
    static constexpr const char* LogSeparator = " - ";

    // The launcher's one manager, created on first use.
    static AccountManager& Instance();
    // A separate manager (tests); it must outlive the requests it started.
    AccountManager() = default;

    // The current session: both set (the profile unless its answer could not be read) when
    // signed in, both absent when signed out.
    const std::optional<TokenResponse>& Token() const { return token_; }
    const std::optional<UserProfile>& Profile() const { return profile_; }

    // Token by password, then the profile. Stores nothing (see SaveTokens). While a sign-in or
    // automatic sign-in is in flight, a further one sends nothing and reports nothing. A token
    // request answered 400, 401 or 403 is Refused; every other failure is Unavailable.
    void Login(const std::string& email, const std::string& password, DoneCallback onDone,
               SignInErrorCallback onError);
    // Refreshes the stored token, reads the profile and stores the session. Nothing stored:
    // onError(Refused) before returning, no request.
    void AutoLogin(DoneCallback onDone, SignInErrorCallback onError);
    // Forgets the remembered sign-in, then RevokeSession. The user counts as signed out from
    // here on, whether or not the remembered sign-in could be deleted.
    void Logout(DoneCallback onDone, ErrorCallback onError);
    // Signs the current token out at the service; on its answer the session is cleared in memory
    // and in the store (onDone(true)), on its failure as well (onError(the request's error text)).
    // An answer arriving after a newer session began leaves that session alone.
    void RevokeSession(DoneCallback onDone, ErrorCallback onError);
    // Stores the token and the profile that are set; an unset one leaves its entry as it is.
    void SaveTokens();

    bool SignInInFlight() const { return signInInFlight_; }
    // True from a sign-out until the next successful sign-in: the remembered sign-in must not
    // sign this run in again (it may have stayed on a disk that could not be written).
    bool SignedOut() const { return signedOut_; }

private:
    void SetToken(std::optional<TokenResponse> token);
    void ClearSession();
    // Logs the failure, signs out the token held, clears the session and reports the failure.
    void Fail(int64_t code, const std::string& text, SignInFailure failure,
              const SignInErrorCallback& onError);
    void RequestProfile(bool store, DoneCallback onDone, SignInErrorCallback onError);

    std::optional<TokenResponse> token_;
    std::optional<UserProfile> profile_;
    // Changes with every change of the session, so a late answer can tell it ended another one.
    uint64_t generation_ = 0;
    bool signInInFlight_ = false;
    bool signedOut_ = false;
};

}  // namespace launchercore
