/*
 * Turns one line of an FTP server's folder listing into an entry. Parse hands the line to the
 * registered parsers in order and takes the first entry returned; a parser that does not know the
 * format answers nothing. The built-in ones match the line against a regular expression and fill
 * in name, type, size, dates and permissions as far as the format has them. Parse then completes
 * the full name and link target from the listed path. The parser list is shared by the whole
 * process and guarded by registryLock.
 */
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpRegex.h"

namespace launchercore {
namespace {

// Marks a listed path that is a name pattern rather than a folder.
constexpr char WildcardMarker = '*';

std::mutex registryLock;
// Empty until first use. After ClearParsers it holds an empty list instead, so the built-in
// parsers do not come back by themselves.
std::optional<std::vector<FtpListingParser>> registry;

// Takes no lock itself: the caller must hold registryLock for as long as it uses the reference.
// The order of the list is the order in which Parse tries the formats.
std::vector<FtpListingParser>& Parsers() {
    if (!registry)
        registry = std::vector<FtpListingParser>{&FtpDirectoryEntry::ParseMachineList, &FtpDirectoryEntry::ParseUnixList,
                                                 &FtpDirectoryEntry::ParseDosList, &FtpDirectoryEntry::ParseVmsList};
    return *registry;
}

std::optional<int64_t> ParseInt64(std::string_view text) {
    int64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" stops before the "a" and gives nothing, as does a
    // leading blank or a value beyond 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Unreadable digits become -1, which DateFromFields turns into FtpMinDate. Leading zeros do no
// harm, as the base is ten: "08" is 8.
int Number(std::string_view digits) { return static_cast<int>(ParseInt64(digits).value_or(-1)); }

// Dates given as separate fields go through the one exact server-date parser.
FtpDateTime DateFromFields(int year, int month, int day, int hour, int minute, int second, FtpDateZone zone) {
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return FtpMinDate;
    char text[32];
    // Builds the 14-digit form of a server date: 2024, 1, 5, 10, 0, 0 becomes "20240105100000".
    // Whether such a day exists is left to ParseServerDate.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    return FtpPathUtil::ParseServerDate(text, zone);
}

// Runs of blanks become one blank ("Jan  5 10:00" is "Jan 5 10:00").
std::string CollapseBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c == '\t' ? ' ' : c);
    return out;
}

// A UNIX listing shows the time of day instead of the year for recent files; a date so read
// that lies more than a day ahead (clock skew allowed) is from the previous year.
FtpDateTime UnixListingDate(const std::string& text) {
    FtpDateTime date = FtpPathUtil::ParseServerDate(text, FtpDateZone::Local);
    // A colon means the line showed a time and no year. Without one the year was given, and the
    // date stands even if it lies in the future.
    if (date == FtpMinDate || text.find(':') == std::string::npos) return date;
    // Example: on 10 January 2025, "Dec 30 23:10" read as 30 December 2025 lies far ahead and goes
    // on to become 30 December 2024.
    if (date <= std::chrono::system_clock::now() + std::chrono::hours(24)) return date;
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    // mktime turns 29 February of a year without that day into 1 March, so the day is noted here
    // and compared afterwards.
    int day = parts.tm_mday;
    parts.tm_year -= 1;
    // Lets mktime work out whether summer time applied on the earlier date instead of keeping the
    // later date's setting.
    parts.tm_isdst = -1;
    std::time_t earlier = ::mktime(&parts);
    if (parts.tm_mday != day) return FtpMinDate;  // 29 February has no previous-year match
    return std::chrono::system_clock::from_time_t(earlier);
}

int MonthFromName(std::string_view name) {
    static constexpr std::string_view months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    if (name.size() != 3) return -1;
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t at = months.find(upper);
    // A hit counts only at a multiple of three: "MAR" is found at 6 and gives 6 / 3 + 1 = 3, while
    // "ANF" is found at 1, across two names, and gives -1.
    return at == std::string_view::npos || at % 3 ? -1 : static_cast<int>(at / 3) + 1;
}

// Two-digit years of DOS listings: 00-69 are 2000-2069, 70-99 are 1970-1999.
int DosYear(std::string_view digits) {
    int year = Number(digits);
    if (digits.size() != 2 || year < 0) return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

// Both arguments must have the same enum type, so a flag of FtpSpecialPermissions cannot slip into
// an FtpPermissions value.
template <typename Flags>
void AddFlag(Flags& flags, Flags flag) {
    flags = static_cast<Flags>(static_cast<int>(flags) | static_cast<int>(flag));
}

}  // namespace

std::optional<std::string> FtpDirectoryEntry::Name() const {
    // A name set by a parser wins over the last part of FullName, so Parse can ask for the name
    // before the full name is known.
    if (name_) return name_;
    if (FullName) return FtpPathUtil::FileName(*FullName);
    return std::nullopt;
}

std::string FtpDirectoryEntry::ToString() const {
    static constexpr const char* types[] = {"File", "Directory", "Link"};
    auto date = [](FtpDateTime value) {
        if (value == FtpMinDate) return std::string("unknown");
        std::time_t seconds = std::chrono::system_clock::to_time_t(value);
        std::tm parts{};
        ::localtime_r(&seconds, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        return std::string(text);
    };
    auto text = [](const std::optional<std::string>& value) { return value.value_or(""); };
    std::string out;
    auto line = [&out](std::string_view field, const std::string& value) {
        out += std::string(field) + ": " + value + "\n";
    };
    int type = static_cast<int>(Type);
    // A type outside the three known ones is printed as its number, which keeps the index within
    // the array.
    line("Type", type >= 0 && type < 3 ? types[type] : std::to_string(type));
    line("FullName", text(FullName));
    line("Name", text(Name()));
    line("LinkTarget", text(LinkTarget));
    // Prints only the full name of the linked entry, so a chain of links is not followed.
    line("LinkEntry", LinkEntry ? text(LinkEntry->FullName) : "");
    line("Modified", date(Modified));
    line("Created", date(Created));
    line("Size", std::to_string(Size));
    line("SpecialPermissions", std::to_string(static_cast<int>(SpecialPermissions)));
    line("OwnerPermissions", std::to_string(static_cast<int>(OwnerPermissions)));
    line("GroupPermissions", std::to_string(static_cast<int>(GroupPermissions)));
    line("OthersPermissions", std::to_string(static_cast<int>(OthersPermissions)));
    line("Input", text(Input));
    return out;
}

void FtpDirectoryEntry::AddParser(FtpListingParser parser) {
    std::lock_guard guard(registryLock);
    // A new parser goes to the end and sees only lines that all earlier ones refuse. To put it
    // first, clear the list and add the others after it.
    Parsers().push_back(parser);
}

void FtpDirectoryEntry::RemoveParser(FtpListingParser parser) {
    std::lock_guard guard(registryLock);
    auto& parsers = Parsers();
    auto at = std::find(parsers.begin(), parsers.end(), parser);
    // Removes the first match only; a parser added twice needs two calls. An unknown one changes
    // nothing.
    if (at != parsers.end()) parsers.erase(at);
}

void FtpDirectoryEntry::ClearParsers() {
    std::lock_guard guard(registryLock);
    Parsers().clear();
}

std::vector<FtpListingParser> FtpDirectoryEntry::GetParsers() {
    std::lock_guard guard(registryLock);
    // Returns a copy made under the lock. Parse walks that copy without holding the lock, so a
    // parser may itself change the registry, with effect from the next line parsed.
    return Parsers();
}

std::optional<FtpDirectoryEntry> FtpDirectoryEntry::Parse(const std::optional<std::string>& listedPath,
                                                          std::string_view line, FtpFeatures features) {
    if (line.empty()) return std::nullopt;
    std::optional<FtpDirectoryEntry> entry;
    // Remembers which parser matched, because VMS entries build their full name in a different
    // way.
    FtpListingParser used = nullptr;
    for (FtpListingParser parser : GetParsers()) {
        entry = parser(line, features);
        if (entry) {
            used = parser;
            break;
        }
    }
    if (!entry) return std::nullopt;
    if (used == &FtpDirectoryEntry::ParseVmsList) {
        // VMS folders end in their own bracket, so the name is appended without a slash:
        // "DISK:[PUB]" and "A.TXT;1" give "DISK:[PUB]A.TXT;1".
        entry->FullName = listedPath.value_or("") + entry->Name().value_or("");
    } else {
        std::optional<std::string> name = entry->Name();
        FtpLog::WriteLine(name.value_or(""));
        std::optional<std::string> path = listedPath;
        if (path && FtpPathUtil::FileName(*path).find(WildcardMarker) != std::string::npos)
            path = FtpPathUtil::Parent(*path);
        if (name) {
            // Some servers list paths instead of bare names. Such a path is taken as the full name
            // unchanged and only its last part stays as the name: "./sub/a.txt" gets the name
            // "a.txt".
            if (name->starts_with('/') || name->starts_with("./") || name->starts_with("../")) {
                entry->FullName = *name;
                entry->SetName(FtpPathUtil::FileName(*name));
            } else if (path) {
                entry->FullName = FtpPathUtil::Join(*path, {*name});
            } else {
                FtpLog::WriteLine("\nNo folder to complete the full name of this entry:\n" + entry->ToString());
            }
        }
        // A relative target counts from the folder that holds the link, so it is joined to that
        // folder; a leading "./" is dropped first. Absolute targets stay as they are.
        if (entry->LinkTarget && !entry->LinkTarget->starts_with('/')) {
            std::string_view target = *entry->LinkTarget;
            if (target.starts_with("./")) target.remove_prefix(2);
            entry->LinkTarget = FtpPathUtil::Join(path.value_or(""), {target});
        }
    }
    entry->Input = std::string(line);
    return entry;
}

std::optional<FtpDirectoryEntry> FtpDirectoryEntry::ParseMachineList(std::string_view line, FtpFeatures) {
    // Facts are "name=value;" with no blank in the name; one blank ends them, then the name.
    static const FtpRegex shape(R"(^(?<facts>(?:[^;=\s]+=[^;]*;)+) (?<name>.+)$)");
    // The fact must stand at the start or after a semicolon, so "type=" inside a longer fact name
    // such as "mediatype=" does not match.
    static const FtpRegex typeFact(R"((?:^|;)type=(?<value>[^;]*);)");
    static const FtpRegex modifyFact(R"((?:^|;)modify=(?<value>[^;]*);)");
    static const FtpRegex createFact(R"((?:^|;)create=(?<value>[^;]*);)");
    static const FtpRegex sizeFact(R"((?:^|;)size=(?<value>\d+);)");
    static const FtpRegex modeFact(R"((?:^|;)unix\.mode=(?<value>\d+);)");
    auto parts = shape.Find(line);
    if (!parts) return std::nullopt;
    std::string facts = parts->Group("facts");
    auto type = typeFact.Find(facts);
    // A line without a type fact is refused here and goes on to the next parser.
    if (!type) return std::nullopt;
    std::string kind = type->Group("value");
    for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FtpDirectoryEntry entry;
    constexpr std::string_view linkWithTarget = "os.unix=slink:";
    // The listed folder itself (cdir) and its parent (pdir) come back as directories too, whereas
    // ParseUnixList drops "." and "..".
    if (kind == "cdir" || kind == "dir" || kind == "pdir") {
        entry.Type = FtpEntryType::Directory;
    } else if (kind == "file") {
        entry.Type = FtpEntryType::File;
    } else if (kind.starts_with(linkWithTarget)) {
        entry.Type = FtpEntryType::Link;
        // Cut from the original value, since kind was put in lower case and would spoil the path:
        // "OS.unix=slink:/pub/New" gives "/pub/New".
        std::string target = type->Group("value").substr(linkWithTarget.size());
        if (!target.empty()) entry.LinkTarget = target;
    } else if (kind == "os.unix=symlink") {  // a link whose target the server does not tell
        entry.Type = FtpEntryType::Link;
    } else {
        return std::nullopt;
    }
    entry.SetName(parts->Group("name"));
    // Times in machine listings are in UTC by the protocol, so they are not read as local time.
    if (auto m = modifyFact.Find(facts)) entry.Modified = FtpPathUtil::ParseServerDate(m->Group("value"), FtpDateZone::Universal);
    if (auto m = createFact.Find(facts)) entry.Created = FtpPathUtil::ParseServerDate(m->Group("value"), FtpDateZone::Universal);
    if (auto m = sizeFact.Find(facts))
        if (auto size = ParseInt64(m->Group("value"))) entry.Size = *size;
    if (auto m = modeFact.Find(facts)) {
        std::string mode = m->Group("value");
        auto digit = [&mode](size_t i) { return mode[i] - '0'; };
        if (mode.size() == 4) entry.SpecialPermissions = static_cast<FtpSpecialPermissions>(digit(0));
        // "0755" gives 0 for the special bits and then 7, 5, 5; "755" starts at index 0 and leaves
        // the special bits alone. Other lengths are ignored. The digits are cast directly, so the
        // enum values must equal the octal mode bits.
        if (mode.size() == 4 || mode.size() == 3) {
            size_t first = mode.size() - 3;
            entry.OwnerPermissions = static_cast<FtpPermissions>(digit(first));
            entry.GroupPermissions = static_cast<FtpPermissions>(digit(first + 1));
            entry.OthersPermissions = static_cast<FtpPermissions>(digit(first + 2));
        }
    }
    return entry;
}

std::optional<FtpDirectoryEntry> FtpDirectoryEntry::ParseUnixList(std::string_view line, FtpFeatures features) {
    // In "-rw-r--r-- 1 ftp ftp 1024 Jan  5 10:00 a b.txt" the size is 1024 and the name "a b.txt".
    // One or two columns may stand between link count and size, so a listing without a group also
    // matches.
    static const FtpRegex shape(
        R"(^(?<permissions>[\w-]{10})[+.@]?\s+\d+\s+(?:\S+\s+){1,2}(?<size>\d+)\s+)"
        R"((?<date>[a-z]{3}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}))\s(?<name>.*)$)");
    static const FtpRegex permissionGroups(R"(^.(?<owner>.{3})(?<group>.{3})(?<others>.{3}))");
    auto m = shape.Find(line);
    if (!m) return std::nullopt;
    std::string permissions = m->Group("permissions");
    if (permissions.empty()) return std::nullopt;
    FtpDirectoryEntry entry;
    // Sockets count as files. Devices, pipes and other kinds are refused, which leaves the line to
    // the remaining parsers.
    switch (permissions[0]) {
    case '-':
    case 's': entry.Type = FtpEntryType::File; break;
    case 'd': entry.Type = FtpEntryType::Directory; break;
    case 'l': entry.Type = FtpEntryType::Link; break;
    default: return std::nullopt;
    }
    std::string name = m->Group("name");
    // Listings pad the date column: the name starts after the blanks that follow it.
    name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
    if (name.empty()) return std::nullopt;
    if (entry.Type == FtpEntryType::Directory && (name == "." || name == "..")) return std::nullopt;
    if (entry.Type == FtpEntryType::Link) {
        // "current -> releases/12" splits into the name "current" and the target "releases/12". A
        // link line without an arrow is refused.
        size_t arrow = name.find(" -> ");
        if (arrow == std::string::npos) return std::nullopt;
        entry.LinkTarget = name.substr(name.find("-> ") + 3);
        name = name.substr(0, arrow);
    }
    entry.SetName(name);
    std::string date = CollapseBlanks(m->Group("date"));
    // With MDTM the server can be asked for a file's exact time, so the coarse listing date is not
    // used and Modified keeps its default. Folders take the listing date in either case.
    bool serverHasMdtm = static_cast<int>(features) & static_cast<int>(FtpFeatures::Mdtm);
    if (date.empty()) {
        FtpLog::WriteLine("No date in listing line: " + std::string(line));
    } else if (!serverHasMdtm || entry.Type == FtpEntryType::Directory) {
        entry.Modified = UnixListingDate(date);
        if (entry.Modified == FtpMinDate) FtpLog::WriteLine("Could not read listing date: " + date);
    } else {
        FtpLog::WriteLine("Listing date not read: the server offers MDTM");
    }
    if (auto size = ParseInt64(m->Group("size"))) entry.Size = *size;

    auto p = permissionGroups.Find(permissions);
    if (!p) return entry;
    // The third character carries two facts. In "rws" the small s means execute plus set-user-id;
    // in "rwS" the capital means set-user-id without execute, so only small letters are in
    // `executes`. The text must hold three characters, which the callers check first.
    auto read = [](const std::string& group, FtpPermissions& into, std::string_view executes) {
        if (group[0] == 'r') AddFlag(into, FtpPermissions::Read);
        if (group[1] == 'w') AddFlag(into, FtpPermissions::Write);
        if (executes.find(group[2]) != std::string_view::npos) AddFlag(into, FtpPermissions::Execute);
    };
    std::string owner = p->Group("owner"), group = p->Group("group"), others = p->Group("others");
    if (owner.size() == 3) {
        read(owner, entry.OwnerPermissions, "xs");
        if (owner[2] == 's' || owner[2] == 'S') AddFlag(entry.SpecialPermissions, FtpSpecialPermissions::SetUserId);
    }
    if (group.size() == 3) {
        read(group, entry.GroupPermissions, "xs");
        if (group[2] == 's' || group[2] == 'S') AddFlag(entry.SpecialPermissions, FtpSpecialPermissions::SetGroupId);
    }
    if (others.size() != 3) return entry;
    read(others, entry.OthersPermissions, "xt");
    if (others[2] == 't' || others[2] == 'T') AddFlag(entry.SpecialPermissions, FtpSpecialPermissions::Sticky);
    return entry;
}

std::optional<FtpDirectoryEntry> FtpDirectoryEntry::ParseDosList(std::string_view line, FtpFeatures) {
    // "MM-dd-yy  hh:mmAM" (12-hour) or "MM-dd-yy  HH:mm" (24-hour).
#define DOS_DATE R"((?<month>\d{2})-(?<day>\d{2})-(?<year>\d{2})\s+(?<hour>\d{2}):(?<minute>\d{2})\s*(?<half>AM|PM)?)"
    // The two shapes differ after the date: "<DIR>" for a folder, digits for a file's size. A line
    // can therefore match only one of them.
    static const FtpRegex folder("^" DOS_DATE R"(\s+<DIR>\s+(?<name>.+)$)");
    static const FtpRegex file("^" DOS_DATE R"(\s+(?<size>\d+)\s+(?<name>.+)$)");
#undef DOS_DATE
    FtpDirectoryEntry entry;
    auto m = folder.Find(line);
    if (m) {
        entry.Type = FtpEntryType::Directory;
    } else {
        m = file.Find(line);
        if (!m) return std::nullopt;
        if (auto size = ParseInt64(m->Group("size"))) entry.Size = *size;
    }
    entry.SetName(m->Group("name"));
    int hour = Number(m->Group("hour"));
    std::string half = m->Group("half");
    if (!half.empty()) {
        // An hour such as 13 with AM or PM cannot be read. The entry is still returned, with
        // Modified at its default.
        if (hour < 1 || hour > 12) return entry;
        // Twelve wraps to zero first: 12:30AM is 0:30, 12:30PM is 0 + 12 = 12:30, and 01:05PM is
        // 13:05.
        hour = hour % 12 + (std::toupper(static_cast<unsigned char>(half[0])) == 'P' ? 12 : 0);
    }
    entry.Modified = DateFromFields(DosYear(m->Group("year")), Number(m->Group("month")), Number(m->Group("day")), hour,
                                    Number(m->Group("minute")), 0, FtpDateZone::Universal);
    return entry;
}

std::optional<FtpDirectoryEntry> FtpDirectoryEntry::ParseVmsList(std::string_view line, FtpFeatures) {
    // Matches lines such as "README.TXT;2 5/8 12-JAN-2024 10:15:30". The second figure after the
    // slash and the seconds are optional, and whatever follows the time is ignored because the
    // pattern has no end anchor.
    static const FtpRegex shape(
        R"(^(?<name>[A-Za-z0-9_$-]+)\.(?<extension>[A-Za-z0-9_$-]*);(?<version>\d+)\s+(?<size>\d+)(?:/\d+)?\s+)"
        R"((?<day>\d{1,2})-(?<month>[A-Za-z]{3})-(?<year>\d{4})\s+(?<hour>\d{1,2}):(?<minute>\d{2})(?::(?<second>\d{2}))?)",
        false);
    auto m = shape.Find(line);
    if (!m) return std::nullopt;
    FtpDirectoryEntry entry;
    std::string extension = m->Group("extension");
    // The version stays part of the name, as in "README.TXT;2", so two versions of one file remain
    // two distinct entries.
    entry.SetName(m->Group("name") + "." + extension + ";" + m->Group("version"));
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Folders are listed as files with the extension DIR: "PUB.DIR;1" is a directory, and its name
    // keeps the extension.
    entry.Type = upper == "DIR" ? FtpEntryType::Directory : FtpEntryType::File;
    entry.Size = ParseInt64(m->Group("size")).value_or(-1);
    std::string second = m->Group("second");
    // An unknown month name gives -1 and so FtpMinDate, while the entry itself is kept. Times are
    // read as local here, unlike the DOS listing's, which are taken as UTC.
    entry.Modified = DateFromFields(Number(m->Group("year")), MonthFromName(m->Group("month")), Number(m->Group("day")),
                                    Number(m->Group("hour")), Number(m->Group("minute")),
                                    second.empty() ? 0 : Number(second), FtpDateZone::Local);
    return entry;
}

}  // namespace launchercore
