#pragma once
// The system's side of the process-wide transfer policy (platform/TransferPolicy.h): the
// deployment's transport settings are put in force whenever its configuration is loaded or set,
// and update content must travel over TLS unless the deployment allows plain transport.
#include <functional>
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

// Whether update content may be fetched from the address: over TLS (https, ftps), in plain
// (http, ftp) only when the deployment allows it, otherwise not at all. The one check of every
// update transfer: fetching in plain is warned of in the player log and, when given, through
// `alsoWarn` (an engine's install log) with the same words.
bool UpdateTransportAllowed(const std::string& url, const std::function<void(const std::string&)>& alsoWarn = {});

}  // namespace launchercore::TransferPolicy
