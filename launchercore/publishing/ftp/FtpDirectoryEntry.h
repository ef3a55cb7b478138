#pragma once
// One entry of a remote folder listing, and the process-wide list of listing-line parsers that
// turn listing lines into entries (machine list, UNIX, DOS and VMS forms built in).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launchercore/publishing/ftp/FtpFeatures.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"

namespace launchercore {

enum class FtpEntryType : int { File = 0, Directory = 1, Link = 2 };

// 4 set-user-id, 2 set-group-id, 1 sticky.
enum class FtpSpecialPermissions : int { None = 0, Sticky = 1, SetGroupId = 2, SetUserId = 4 };
// 4 read, 2 write, 1 execute.
enum class FtpPermissions : int { None = 0, Execute = 1, Write = 2, Read = 4 };

class FtpDirectoryEntry;
// A parser answers nothing when the line is not of its form.
using FtpListingParser = std::optional<FtpDirectoryEntry> (*)(std::string_view line, FtpFeatures features);

class FtpDirectoryEntry {
public:
    FtpEntryType Type = FtpEntryType::File;
    std::optional<std::string> FullName;
    std::optional<std::string> LinkTarget;
    std::shared_ptr<FtpDirectoryEntry> LinkEntry;  // what a link resolves to, when resolved
    FtpDateTime Modified = FtpMinDate;             // FtpMinDate: unknown
    FtpDateTime Created = FtpMinDate;
    int64_t Size = -1;  // -1: unknown
    FtpSpecialPermissions SpecialPermissions = FtpSpecialPermissions::None;
    FtpPermissions OwnerPermissions = FtpPermissions::None;
    FtpPermissions GroupPermissions = FtpPermissions::None;
    FtpPermissions OthersPermissions = FtpPermissions::None;
    std::optional<std::string> Input;

    // The stored name, else the last segment of FullName, else nothing.
    std::optional<std::string> Name() const;
    void SetName(std::optional<std::string> name) { name_ = std::move(name); }
    // One "Field: value" line per field.
    std::string ToString() const;

    // Tries the registered parsers in order and completes the full name (and a relative link
    // target) from the listed path, which may be absent (an MLST line).
    static std::optional<FtpDirectoryEntry> Parse(const std::optional<std::string>& path, std::string_view line,
                                                  FtpFeatures features);
    static void AddParser(FtpListingParser parser);
    static void RemoveParser(FtpListingParser parser);
    static void ClearParsers();
    static std::vector<FtpListingParser> GetParsers();

    static std::optional<FtpDirectoryEntry> ParseMachineList(std::string_view line, FtpFeatures features);
    static std::optional<FtpDirectoryEntry> ParseUnixList(std::string_view line, FtpFeatures features);
    static std::optional<FtpDirectoryEntry> ParseDosList(std::string_view line, FtpFeatures features);
    static std::optional<FtpDirectoryEntry> ParseVmsList(std::string_view line, FtpFeatures features);

private:
    std::optional<std::string> name_;
};

}  // namespace launchercore
