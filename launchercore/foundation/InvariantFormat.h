#pragma once
// Numbers written and read in one invariant form ('.' decimal mark, ASCII digits), never
// the machine's locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launchercore::InvariantFormat {

std::string FormatInteger(int64_t value);
// The shortest text that reads back as the same value, in fixed notation without trailing zeros
// ("1.5", "1023", "0.1").
std::string FormatShortest(double value);
// Fixed-point text with exactly `decimals` digits after the '.', correctly rounded.
std::string FormatFixed(double value, int decimals);

// Whole text must be an optional '-' or '+' followed by ASCII digits, in range.
std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace launchercore::InvariantFormat
