/*
 * Reads dotted version text into four int32 parts, writes them back, and orders and hashes the
 * result. Parse does the reading; TryParse turns its exceptions into false, and the constructor
 * goes through TryParse. A part the text leaves out is stored as -1, and comparison, hashing and
 * output all work on that stored value.
 */
#include "launchercore/foundation/VersionNumber.h"

#include <vector>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InvariantFormat.h"

namespace launchercore {
namespace {

std::string_view Trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

VersionNumber::VersionNumber(std::string_view text) {
    std::optional<VersionNumber> parsed;
    // TryParse has swallowed the original exception, so FormatError and ArgumentOutOfRangeError
    // from Parse also surface here as ArgumentError.
    if (!TryParse(text, parsed)) throw ArgumentError("text is not a version number");
    *this = *parsed;
}

VersionNumber VersionNumber::Parse(std::string_view text) {
    std::vector<std::string_view> segments;
    // "1..2." gives the segments "1" and "2". Emptiness is tested before trimming, so the blank in
    // "1. .2" still counts as a segment and goes to the number parser.
    for (size_t start = 0; start <= text.size();) {
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        if (dot > start) segments.push_back(Trim(text.substr(start, dot - start)));
        start = dot + 1;
    }
    if (segments.size() < 2) throw ArgumentError("version has fewer than two parts");
    if (segments.size() > 4) throw ArgumentError("version has more than four parts");

    // "1.2" becomes {1, 2, -1, -1}, which ToString writes as "1.2" again.
    int32_t parts[4] = {0, 0, -1, -1};
    for (size_t i = 0; i < segments.size(); ++i) {
        auto value = InvariantFormat::ParseInt32(segments[i]);
        if (!value) throw FormatError("version part is not a whole number");
        // Refusing negative parts keeps -1 free as the mark for an absent one.
        if (*value < 0) throw ArgumentOutOfRangeError("version: a part is negative");
        parts[i] = *value;
    }
    VersionNumber v;
    v.major_ = parts[0];
    v.minor_ = parts[1];
    v.build_ = parts[2];
    v.revision_ = parts[3];
    return v;
}

bool VersionNumber::TryParse(std::string_view text, std::optional<VersionNumber>& version) {
    try {
        version = Parse(text);
        return true;
    } catch (const std::exception&) {
        version.reset();
        return false;
    }
}

int VersionNumber::CompareTo(const VersionNumber& other) const {
    const int32_t mine[4] = {major_, minor_, build_, revision_};
    const int32_t theirs[4] = {other.major_, other.minor_, other.build_, other.revision_};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

int VersionNumber::CompareTo(const std::optional<VersionNumber>& other) const {
    return other ? CompareTo(*other) : 1;
}

int32_t VersionNumber::GetHashCode() const {
    uint32_t hash = 17;  // wrapping arithmetic, so the value is the same on every platform
    for (int32_t part : {major_, minor_, build_, revision_}) hash = hash * 23u + static_cast<uint32_t>(part);
    return static_cast<int32_t>(hash);
}

std::string VersionNumber::ToString() const {
    std::string text = InvariantFormat::FormatInteger(major_) + "." + InvariantFormat::FormatInteger(minor_);
    // Parse fills the parts from the left, so a parsed version with a revision also has a build.
    if (build_ >= 0) text += "." + InvariantFormat::FormatInteger(build_);
    if (revision_ >= 0) text += "." + InvariantFormat::FormatInteger(revision_);
    return text;
}

}  // namespace launchercore
