#pragma once
// The one transport policy of the process: every libcurl transfer follows it, and so does every
// TLS connection of the FTP client (its CA file and lowest TLS version). Peer and host
// verification always on (a CA-file setting adds a private CA, never a switch that turns
// checking off), TLS 1.2 at the least, only the protocols the caller names, redirects that never
// leave https, no signals, a connect time-out and a low-speed limit. The settings are
// process-wide; the launcher sets them once from its deployment settings.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

typedef void CURL;

namespace platform::TransferPolicy {

enum class TlsVersion { Tls12, Tls13 };

struct Settings {
    std::filesystem::path CaFile;  // empty: the system's trusted roots
    TlsVersion MinimumTls = TlsVersion::Tls12;
    long ConnectTimeoutSeconds = 20;
    // A transfer slower than LowSpeedLimitBytes per second for LowSpeedTimeSeconds is aborted,
    // so a stalled server cannot hang its caller.
    long LowSpeedLimitBytes = 1;
    long LowSpeedTimeSeconds = 60;
};

void Configure(Settings settings);
Settings Current();

// Initialises libcurl once per process (thread-safe); every user calls it before its first handle.
void GlobalInit();

// Applies the policy to a handle whose address will be `url`. `protocols` is libcurl's list of
// the schemes the caller speaks, e.g. "http,https".
void Apply(CURL* handle, const std::string& url, const char* protocols);

// When a transfer of `url` on `handle` ended with libcurl's `code` at a redirect the policy
// refused (from https to plain http, or to a scheme other than http and https), the message that
// says so, naming both addresses without credentials; otherwise nothing. Every user of the policy
// reports a refused redirect with it, in place of libcurl's "protocol not supported".
std::optional<std::string> RefusedRedirect(CURL* handle, const std::string& url, int code);

// The scheme of an address in lower case ("HTTPS://host/" gives "https"); empty when the
// address starts with none (Url::SchemeOf). Every scheme comparison goes through this.
std::string Scheme(std::string_view url);

// The address with any user:password@ part, query and fragment replaced, fit for a log line
// (Url::Redact).
std::string Redact(const std::string& url);

}  // namespace platform::TransferPolicy
