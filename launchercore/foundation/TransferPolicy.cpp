#include "launchercore/foundation/TransferPolicy.h"

#include "engine/Debug.h"
#include "launchercore/foundation/DeploymentConfig.h"

namespace launchercore::TransferPolicy {

void Apply(CURL* handle, const std::string& url) {
    DeploymentConfig::Current();  // loads the deployment, which sets the transport settings
    platform::TransferPolicy::Apply(handle, url, "http,https,ftp,ftps");
}

UpdateTransport CheckUpdateTransport(const std::string& url) {
    const std::string scheme = Scheme(url);
    if (scheme == "https" || scheme == "ftps") return UpdateTransport::Secure;
    if ((scheme == "http" || scheme == "ftp") && DeploymentConfig::Current().AllowPlainTransport)
        return UpdateTransport::PlainAllowed;
    return UpdateTransport::Refused;
}

bool UpdateTransportAllowed(const std::string& url) {
    const UpdateTransport transport = CheckUpdateTransport(url);
    if (transport == UpdateTransport::PlainAllowed)
        engine::Debug::LogWarning("Fetching " + Redact(url) + " without TLS, as the deployment allows");
    return transport != UpdateTransport::Refused;
}

}  // namespace launchercore::TransferPolicy
