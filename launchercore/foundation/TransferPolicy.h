#pragma once
// The one transport policy of every libcurl transfer of the system: peer verification always
// on (with the deployment's CA-file setting), only http, https, ftp and ftps, redirects that
// never leave https, no signals, and the deployment's connect time-out and low-speed limit.
#include <string>

typedef void CURL;

namespace launchercore::TransferPolicy {

// Applies the policy to a handle whose address will be `url`.
void Apply(CURL* handle, const std::string& url);

// The address with any user:password@ part and any query string replaced, fit for a log line.
std::string Redact(const std::string& url);

// How update content may travel to the address: over TLS (https, ftps), in plain (http, ftp)
// only when the deployment allows it, otherwise not at all.
enum class UpdateTransport { Secure, PlainAllowed, Refused };
UpdateTransport CheckUpdateTransport(const std::string& url);

// Initialises libcurl once per process (thread-safe); every user calls it before its first handle.
void GlobalInit();

}  // namespace launchercore::TransferPolicy
