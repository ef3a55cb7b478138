#pragma once
// Process-wide application statics: the interface language table, the per-run identifier, the
// device fingerprint and the usage event, plus two small helpers. Main thread.
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Analytics.h"
#include "engine/GameObject.h"

namespace launchercore {

class AppInfo {
public:
    static constexpr int LanguageCount = 9;
    // Member names that TrackEvent adds to every event.
    static constexpr const char* RunIdMember = "runId";
    static constexpr const char* TimeMember = "utcTime";

    // The code at 0..8 (English, Czech, Spanish, Slovak, Italian, Polish, German, Russian,
    // Hungarian); any other index answers the default, English.
    static std::string_view LanguageCodeAt(int index);
    // Position of the first equal code (ordinal), or -1.
    static int32_t IndexOfLanguage(std::string_view code);

    // A random (version 4) identifier of this run, in the 36-character hyphenated form.
    static const std::string& RunId();

    // Adds the run identifier and the UTC time ("MM/dd/yyyy HH:mm:ss") to the data (a new map
    // when absent), logs a warning line naming the event and records it through the engine's
    // analytics. Throws ArgumentError when the data already holds either added member.
    static engine::AnalyticsResult TrackEvent(std::string_view eventName,
                                              std::optional<std::map<std::string, std::string>> data = std::nullopt);

    // Base64 of the UTF-8 text of device model + device name + device identifier + a fixed
    // suffix. The log names what was used, never the values.
    static std::string DeviceFingerprint();

    // Base64 of the text's UTF-8 bytes (invalid bytes become U+FFFD first).
    static std::string Base64Utf8(std::string_view text);

    // Asks the engine to destroy the object of every direct child (end of frame).
    static void DestroyChildren(const engine::Ref<engine::GameObject>& transform);

    // True when the sequence is absent (null pointer, empty optional) or has no element.
    template <class Nullable>
    static bool IsNullOrEmpty(const Nullable& sequence) {
        if (!sequence) return true;
        return std::begin(*sequence) == std::end(*sequence);
    }
};

}  // namespace launchercore
