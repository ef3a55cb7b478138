/*
 * Brings remote paths into one form with forward slashes and turns a server's date texts into time
 * points. Normalise, Join and Parent rest on Clean, whereas FileName takes the path as given.
 * Dates pass through ParseFields, which checks the layout, and then ParseServerDate, which checks
 * the ranges and converts; a text that fails either step gives FtpMinDate.
 */
#include "launchercore/publishing/ftp/FtpPathUtil.h"

#include <ctime>
#include <optional>

namespace launchercore {
namespace {

// Backslashes to slashes, runs of slashes to one, trailing slashes removed.
std::string Clean(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        // Compares with the output, where backslashes are already converted, so mixed runs
        // collapse too. The root "/" ends up empty after the trimming below, and Normalise
        // restores it.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Exactly `count` ASCII digits at `at`.
std::optional<int> Digits(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return std::nullopt;
    // The callers here ask for at most nine digits, so the value fits an int.
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<int> Month(std::string_view text) {
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3) return std::nullopt;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            char c = text[static_cast<size_t>(i)];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != names[m][i]) same = false;
        }
        if (same) return m + 1;
    }
    return std::nullopt;
}

// Year, month and day have no default and must be given; a time left out means midnight.
struct Fields {
    int year, month, day, hour = 0, minute = 0, second = 0;
    long nanoseconds = 0;
};

// The zone matters around New Year, when the UTC year and the local year can differ.
int CurrentYear(FtpDateZone zone) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (zone == FtpDateZone::Universal)
        ::gmtime_r(&now, &parts);
    else
        ::localtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

std::optional<Fields> ParseFields(std::string_view text, FtpDateZone zone) {
    // The numeric form is yyyyMMddHHmmss with an optional fraction; a shorter text that starts
    // with a digit falls through and fails as a month name.
    if (text.size() >= 14 && text[0] >= '0' && text[0] <= '9') {
        auto y = Digits(text, 0, 4), mo = Digits(text, 4, 2), d = Digits(text, 6, 2), h = Digits(text, 8, 2),
             mi = Digits(text, 10, 2), s = Digits(text, 12, 2);
        if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
        Fields f{*y, *mo, *d, *h, *mi, *s};
        if (text.size() == 14) return f;
        // At least 15 characters remain possible here, so the subtraction cannot wrap; a point
        // with no digits after it gives 0 and is refused.
        size_t count = text.size() - 15;
        if (text[14] != '.' || count < 1 || count > 9) return std::nullopt;
        auto fraction = Digits(text, 15, count);
        if (!fraction) return std::nullopt;
        // Scales the fraction to nanoseconds: ".25" has two digits, so 25 is multiplied by 10
        // seven times, giving 250000000.
        long scale = 1;
        for (size_t i = count; i < 9; ++i) scale *= 10;
        f.nanoseconds = *fraction * scale;
        return f;
    }
    // "MMM d HH:mm", "MMM dd yyyy" and the like: month, one blank, day, one blank, time or year.
    auto month = Month(text.substr(0, 3));
    if (!month || text.size() < 5 || text[3] != ' ') return std::nullopt;
    // The character after the first day digit decides: "Jan 5 12:30" has a blank there and takes
    // one digit, "Jan 15 2023" takes two. Digits accepts no blank, so a day padded with an extra
    // blank is refused.
    size_t dayDigits = (text.size() > 5 && text[5] != ' ') ? 2 : 1;
    auto day = Digits(text, 4, dayDigits);
    size_t rest = 4 + dayDigits;
    if (!day || rest >= text.size() || text[rest] != ' ') return std::nullopt;
    std::string_view tail = text.substr(rest + 1);
    if (tail.size() == 5 && tail[2] == ':') {
        auto h = Digits(tail, 0, 2), mi = Digits(tail, 3, 2);
        if (!h || !mi) return std::nullopt;
        // This form carries no year, so the current one in the server date's zone is used.
        return Fields{CurrentYear(zone), *month, *day, *h, *mi, 0};
    }
    if (tail.size() == 4) {
        auto y = Digits(tail, 0, 4);
        if (!y) return std::nullopt;
        return Fields{*y, *month, *day};
    }
    return std::nullopt;
}

}  // namespace

std::string FtpPathUtil::Normalise(std::string_view path) {
    if (path.empty()) return "./";
    std::string out = Clean(path);
    // Clean empties a path made of slashes alone, which means the root here, not the current
    // folder.
    return out.empty() ? "/" : out;
}

std::string FtpPathUtil::Join(std::string_view base, std::initializer_list<std::string_view> parts) {
    std::string out = base.empty() ? std::string("./") : std::string(base);
    for (std::string_view part : parts) {
        // A part that starts with a slash does not replace the base: "a" and "/b" give "a//b",
        // which the final Normalise reduces to "a/b".
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += Clean(part);
    }
    return Normalise(out);
}

std::string FtpPathUtil::Parent(std::string_view path) {
    std::string normal = Normalise(path);
    if (normal.empty() || normal == "/") return "/";
    size_t slash = normal.rfind('/');
    // A single relative name such as "a" lies in the current folder.
    if (slash == std::string::npos) return ".";
    return normal.substr(0, slash);
}

std::string FtpPathUtil::FileName(std::string_view path) {
    size_t slash = path.rfind('/');
    // A path that ends in a slash comes back whole, and backslashes do not count as separators.
    if (slash == std::string_view::npos || slash + 1 == path.size()) return std::string(path);
    return std::string(path.substr(slash + 1));
}

FtpDateTime FtpPathUtil::ParseServerDate(std::string_view text, FtpDateZone zone) {
    auto f = ParseFields(text, zone);
    // Years outside what the clock's nanoseconds can hold (about 1678 to 2262) are no date.
    if (!f || f->year < 1700 || f->year > 2200 || f->month < 1 || f->month > 12 || f->day < 1 || f->day > 31 || f->hour > 23 || f->minute > 59 ||
        f->second > 59)
        return FtpMinDate;
    // struct tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0.
    std::tm parts{};
    parts.tm_year = f->year - 1900;
    parts.tm_mon = f->month - 1;
    parts.tm_mday = f->day;
    parts.tm_hour = f->hour;
    parts.tm_min = f->minute;
    parts.tm_sec = f->second;
    // Lets mktime work out whether daylight saving time applies to a local date.
    parts.tm_isdst = -1;
    std::time_t seconds = zone == FtpDateZone::Universal ? ::timegm(&parts) : ::mktime(&parts);
    // timegm and mktime move an impossible day (30 February) into the next month: refuse it.
    if (parts.tm_mday != f->day || parts.tm_mon != f->month - 1) return FtpMinDate;
    // The fraction is added last because time_t holds whole seconds; the cast brings the sum to
    // FtpDateTime's own resolution.
    return std::chrono::time_point_cast<FtpDateTime::duration>(
        std::chrono::system_clock::from_time_t(seconds) + std::chrono::nanoseconds(f->nanoseconds));
}

}  // namespace launchercore
