/*
 * Converts numbers to text and back with std::to_chars and std::from_chars, which ignore the
 * locale. The writers fill a stack buffer and copy out the used part. The readers answer bad input
 * with an empty optional instead of an exception, and the 32-bit one narrows the 64-bit result
 * after a range check.
 */
#include "launchercore/foundation/InvariantFormat.h"

#include <charconv>
#include <limits>

namespace launchercore::InvariantFormat {

std::string FormatInteger(int64_t value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(double value) {
    // The largest double has 309 digits before the point, so 512 characters hold any shortest
    // fixed form.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return std::to_string(value);
    return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return std::to_string(value);
    return std::string(buffer, result.ptr);
}

std::optional<int64_t> ParseInt64(std::string_view text) {
    // from_chars takes a leading '-' but no '+', so the plus is dropped first: "+5" reads as 5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;  // "+-5" is no number
    }
    if (text.empty() || (text.size() == 1 && text[0] == '-')) return std::nullopt;
    int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer must reach the end of the text, so "12a" is refused although 12 was read.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    auto value = ParseInt64(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

}  // namespace launchercore::InvariantFormat
