/*
 * Puts the deployment's settings in front of the platform's transfer policy and decides whether
 * update content may be fetched from an address.
 */
#include "launchercore/foundation/TransferPolicy.h"

#include "engine/Debug.h"
#include "launchercore/foundation/DeploymentConfig.h"

namespace launchercore::TransferPolicy {

void Apply(CURL* handle, const std::string& url) {
    DeploymentConfig::Current();  // loads the deployment, which sets the transport settings
    // The list names the schemes the handle is set up for; whether plain ones may carry update
    // content is decided separately in UpdateTransportAllowed.
    platform::TransferPolicy::Apply(handle, url, "http,https,ftp,ftps");
}

bool UpdateTransportAllowed(const std::string& url, const std::function<void(const std::string&)>& alsoWarn) {
    const std::string scheme = Scheme(url);
    if (scheme == "https" || scheme == "ftps") return true;
    // Any other scheme is refused before the configuration is consulted. A refusal logs nothing
    // here, so reporting it is left to the caller.
    if ((scheme != "http" && scheme != "ftp") || !DeploymentConfig::Current().AllowPlainTransport) return false;
    const std::string warning = "Fetching " + Redact(url) + " without TLS, as the deployment allows";
    engine::Debug::LogWarning(warning);
    if (alsoWarn) alsoWarn(warning);
    return true;
}

}  // namespace launchercore::TransferPolicy
