#pragma once
// A dotted version of two to four non-negative parts: the installed version of an edition, the
// versions of patch-list entries and of the publisher's store, the launcher's own version.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launchercore {

class VersionNumber {
public:
    // 0.0.0.0: all four parts 0, unlike the parsed "0.0" whose missing parts are -1.
    VersionNumber() = default;
    // Throws ArgumentError when the text is not a version.
    explicit VersionNumber(std::string_view text);

    // Splits on '.', drops empty segments, trims each segment; needs 2 to 4 segments of ASCII
    // decimal integers (optional sign). Throws ArgumentError (part count), FormatError (not a
    // 32-bit number) or ArgumentOutOfRangeError (negative part).
    static VersionNumber Parse(std::string_view text);
    // True with the parsed value, or false with no value.
    static bool TryParse(std::string_view text, std::optional<VersionNumber>& version);

    int32_t Major() const { return major_; }
    int32_t Minor() const { return minor_; }
    int32_t Build() const { return build_; }        // -1 when absent
    int32_t Revision() const { return revision_; }  // -1 when absent

    // Part by part; an absent part (-1) sorts below any present one, so 1.2 < 1.2.0.
    int CompareTo(const VersionNumber& other) const;
    // An absent version sorts below every present one: answers 1.
    int CompareTo(const std::optional<VersionNumber>& other) const;
    int32_t GetHashCode() const;
    // The form Parse reads: "1.2", "1.2.3", "1.2.3.4".
    std::string ToString() const;

    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;
    friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
        return a.CompareTo(b) <=> 0;
    }

private:
    int32_t major_ = 0;
    int32_t minor_ = 0;
    int32_t build_ = 0;
    int32_t revision_ = 0;
};

}  // namespace launchercore

template <>
struct std::hash<launchercore::VersionNumber> {
    size_t operator()(const launchercore::VersionNumber& v) const noexcept {
        return static_cast<size_t>(static_cast<uint32_t>(v.GetHashCode()));
    }
};
