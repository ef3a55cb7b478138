#include "launchercore/foundation/TransferPolicy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "launchercore/foundation/DeploymentConfig.h"

namespace launchercore::TransferPolicy {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Apply(CURL* handle, const std::string& url) {
    const DeploymentConfig& config = DeploymentConfig::Current();
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.CaFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, config.CaFile.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    bool secure = url.rfind("https:", 0) == 0;
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, config.ConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, config.LowSpeedLimitBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, config.LowSpeedTimeSeconds);
}

UpdateTransport CheckUpdateTransport(const std::string& url) {
    auto schemeEnd = url.find("://");
    std::string scheme = url.substr(0, schemeEnd == std::string::npos ? 0 : schemeEnd);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https" || scheme == "ftps") return UpdateTransport::Secure;
    if ((scheme == "http" || scheme == "ftp") && DeploymentConfig::Current().AllowPlainTransport)
        return UpdateTransport::PlainAllowed;
    return UpdateTransport::Refused;
}

std::string Redact(const std::string& url) {
    std::string out = url;
    auto scheme = out.find("://");
    if (scheme != std::string::npos) {
        auto hostStart = scheme + 3;
        auto pathStart = out.find('/', hostStart);
        auto at = out.rfind('@', pathStart == std::string::npos ? out.size() : pathStart);
        if (at != std::string::npos && at >= hostStart) out.replace(hostStart, at - hostStart, "***");
    }
    auto query = out.find('?');
    if (query != std::string::npos) out.replace(query + 1, std::string::npos, "***");
    return out;
}

}  // namespace launchercore::TransferPolicy
