/*
 * Holds one copy of the transfer settings behind a mutex and turns them into libcurl options.
 * Apply works on a snapshot from Current, so a Configure on another thread changes later handles
 * but not the one being set up. RefusedRedirect is asked after a failed transfer and separates a
 * redirect stopped by Apply's protocol list from a fault in the first address.
 */
#include "platform/TransferPolicy.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/Url.h"

namespace platform::TransferPolicy {
namespace {

std::mutex settingsLock;
Settings settings;

}  // namespace

void Configure(Settings value) {
    std::lock_guard guard(settingsLock);
    settings = std::move(value);
}

Settings Current() {
    std::lock_guard guard(settingsLock);
    return settings;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Apply(CURL* handle, const std::string& url, const char* protocols) {
    const Settings current = Current();
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Left unset when empty, which keeps libcurl's default roots. libcurl copies string options,
    // so the path may go away with the snapshot.
    if (!current.CaFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, current.CaFile.c_str());
    curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                     current.MinimumTls == TlsVersion::Tls13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    // A start at https allows https targets only; a start at http may also move up to https.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, Scheme(url) == "https" ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, current.ConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, current.LowSpeedLimitBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, current.LowSpeedTimeSeconds);
}

std::optional<std::string> RefusedRedirect(CURL* handle, const std::string& url, int code) {
    if (code != CURLE_UNSUPPORTED_PROTOCOL && code != CURLE_URL_MALFORMAT) return std::nullopt;
    long redirects = 0;
    // Without a redirect the code concerns the address the caller gave, so libcurl's own error
    // stands.
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK || redirects == 0)
        return std::nullopt;
    char* target = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &target);
    return "the redirect from " + Redact(url) + " to " + Redact(target ? target : "an unknown address") +
           " was refused (a redirect never leaves https and leads only to http or https)";
}

std::string Scheme(std::string_view url) { return Url::SchemeOf(url); }

std::string Redact(const std::string& url) { return Url::Redact(url); }

}  // namespace platform::TransferPolicy
