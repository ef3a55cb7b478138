#pragma once
// Remote paths (always with forward slashes) and the date texts that FTP servers send.
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

namespace launchercore {

using FtpDateTime = std::chrono::system_clock::time_point;
// "No date": what a date query answers when the server gives none.
inline constexpr FtpDateTime FtpMinDate = FtpDateTime::min();

// How a date text without a zone is read.
enum class FtpDateZone { Universal, Local };

class FtpPathUtil {
public:
    // Backslashes become slashes, runs of slashes one slash, trailing slashes go; "" gives "./",
    // nothing left gives "/".
    static std::string Normalise(std::string_view path);
    // Appends each part after a slash (a part starting with '/' does not restart the path), then
    // normalises; an empty base starts from "./".
    static std::string Join(std::string_view base, std::initializer_list<std::string_view> parts);
    // The folder holding the path: "/a/b" gives "/a", "a" gives ".", "/" gives "/", and "/a" gives
    // "" (callers read "" as the root).
    static std::string Parent(std::string_view path);
    // The last segment; the path unchanged when it has no slash or ends with one.
    static std::string FileName(std::string_view path);
    // Reads "yyyyMMddHHmmss", the same with a fraction of up to 9 digits after '.', and the UNIX
    // listing forms "MMM dd HH:mm", "MMM d HH:mm", "MMM dd yyyy", "MMM d yyyy" (English month
    // abbreviations, any case; a form without a year takes the current year). Digit counts are
    // exact and the machine's locale is never used. Anything else, and years outside 1700 to
    // 2200, give FtpMinDate.
    static FtpDateTime ParseServerDate(std::string_view text, FtpDateZone zone);
};

}  // namespace launchercore
