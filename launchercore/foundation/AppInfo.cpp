/*
 * Supplies the launcher's language codes, run identifier, usage events and device fingerprint. The
 * language functions translate between index and code through one table. TrackEvent stamps each
 * event with the cached run identifier and the current UTC time, and DeviceFingerprint goes
 * through Base64Utf8, which cleans the text before encoding it.
 */
#include "launchercore/foundation/AppInfo.h"

#include <openssl/rand.h>

#include <array>
#include <ctime>

#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/SystemInfo.h"
#include "launchercore/foundation/Base64.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/Utf8.h"

namespace launchercore {
namespace {

// The position is the language index used by both lookups, so reordering changes what an index
// held elsewhere means. LanguageCount must change together with the list.
constexpr std::array<std::string_view, AppInfo::LanguageCount> languages = {"en", "cs", "es", "sk", "it",
                                                                            "pl", "de", "ru", "hu"};
constexpr std::string_view fingerprintSuffix = "corvessa-launcher";

std::string NewRunId() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw CryptoError("no random bytes for the run identifier");
    // Keeps the low four bits and forces the high ones to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    // Forces the top two bits to 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

std::string UtcGeneralTime() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &utc);
    return text;
}

}  // namespace

std::string_view AppInfo::LanguageCodeAt(int index) {
    // An unknown code gives -1 from IndexOfLanguage, which comes back here as "en".
    return index >= 0 && index < LanguageCount ? languages[static_cast<size_t>(index)] : languages[0];
}

int32_t AppInfo::IndexOfLanguage(std::string_view code) {
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i] == code) return static_cast<int32_t>(i);
    return -1;
}

const std::string& AppInfo::RunId() {
    // Created on the first call and kept for the process. If the random source fails, the
    // exception leaves it unset and the next call tries again.
    static const std::string id = NewRunId();
    return id;
}

engine::AnalyticsResult AppInfo::TrackEvent(std::string_view eventName, std::optional<std::map<std::string, std::string>> data) {
    std::map<std::string, std::string> values = data ? std::move(*data) : std::map<std::string, std::string>{};
    // Checked before anything is added, so a caller's own value is refused rather than silently
    // overwritten.
    if (values.count(RunIdMember) || values.count(TimeMember))
        throw ArgumentError("the event data already holds a member the usage event adds");
    values[RunIdMember] = RunId();
    values[TimeMember] = UtcGeneralTime();
    engine::Debug::LogWarning("usage event: " + Utf8::Sanitize(eventName));
    return engine::Analytics::CustomEvent(eventName, values);
}

std::string AppInfo::DeviceFingerprint() {
    std::string raw = engine::SystemInfo::DeviceModel() + engine::SystemInfo::DeviceName() +
                      engine::SystemInfo::DeviceUniqueIdentifier() + std::string(fingerprintSuffix);
    // Base64 can be decoded back to the device values, so neither the raw text nor the result is
    // logged.
    engine::Debug::Log("device fingerprint source: device model, device name, device identifier");
    std::string fingerprint = Base64Utf8(raw);
    engine::Debug::Log("device fingerprint: computed");
    return fingerprint;
}

std::string AppInfo::Base64Utf8(std::string_view text) { return Base64::Encode(Utf8::Sanitize(text)); }

void AppInfo::DestroyChildren(const engine::Ref<engine::GameObject>& transform) {
    for (const auto& child : transform->Children()) engine::Scene::Destroy(child);
}

}  // namespace launchercore
