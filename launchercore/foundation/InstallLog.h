#pragma once
// The append-only install and update log of one edition: one line per event, written to the
// configuration's LogFile. Stateless; each line is one append, so lines from several threads
// or processes never interleave.
#include <string_view>

namespace launchercore {

struct InstallConfig;

class InstallLog {
public:
    // Line layout: prefix, local time "yyyy-MM-dd HH:mm:ss", separator, message, line end.
    static constexpr std::string_view LinePrefix = "[install] ";
    static constexpr std::string_view Separator = " | ";
    static constexpr std::string_view LineEnd = "\n";

    // Appends one line; an unwritable file raises IoError. A call made on a thread that is
    // already inside Log (a failure to create the log's own folder) returns without writing.
    static void Log(std::string_view message, const InstallConfig& config);

    // Makes sure the folder of LogFile exists; false when that raised an error.
    static bool EnsureFolder(const InstallConfig& config);
};

}  // namespace launchercore
