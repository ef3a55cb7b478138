#pragma once
// The system's side of the process-wide transfer policy (platform/TransferPolicy.h): the
// deployment's transport settings are put in force whenever its configuration is loaded or set,
// and update content must travel over TLS unless the deployment allows plain transport.
#include <string>

#include "platform/TransferPolicy.h"

namespace launchercore::TransferPolicy {

using platform::TransferPolicy::GlobalInit;
using platform::TransferPolicy::Redact;
using platform::TransferPolicy::RefusedRedirect;
using platform::TransferPolicy::Scheme;

// Applies the policy, with the deployment's settings, to a handle whose address will be `url`
// (http, https, ftp and ftps).
void Apply(CURL* handle, const std::string& url);

// How update content may travel to the address: over TLS (https, ftps), in plain (http, ftp)
// only when the deployment allows it, otherwise not at all.
enum class UpdateTransport { Secure, PlainAllowed, Refused };
UpdateTransport CheckUpdateTransport(const std::string& url);
// Whether update content may be fetched from the address; fetching it in plain, as the
// deployment allows, is logged as a warning.
bool UpdateTransportAllowed(const std::string& url);

}  // namespace launchercore::TransferPolicy
