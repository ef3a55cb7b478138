// Folder listings of a session: MLSD, LIST (recursive too) and NLST listings turned into
// entries, single entries from MLST, and links followed to what they point to.
#include <memory>

#include "launchercore/foundation/Errors.h"
#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpLog.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpSession.h"

namespace launchercore {
namespace {

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsWorkingFolder(std::string_view path) {
    return IsBlank(path) || path == "." || path == "./";
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The listing command for a folder (already normalised).
std::string ListingCommand(FtpListingOptions options, bool machineList, const std::string& folder) {
    std::string command;
    if (machineList) {
        command = "MLSD";
    } else if (HasOption(options, FtpListingOptions::ForceList) &&
               HasOption(options, FtpListingOptions::LongList)) {
        command = "LIST -l";
    } else if (HasOption(options, FtpListingOptions::NamesOnly)) {
        command = "NLST";
    } else {
        command = "LIST";
        bool all = HasOption(options, FtpListingOptions::AllFiles);
        bool recursive = HasOption(options, FtpListingOptions::Recursive);
        if (all || recursive) command += std::string(" -") + (all ? "a" : "") + (recursive ? "R" : "");
    }
    if (!HasOption(options, FtpListingOptions::NoPath)) command += " " + folder;
    return command;
}

// "/home/u/sub:" introduces the entries of that folder in a recursive LIST. Some servers name
// the folder relative to the one listed ("sub:", "./sub:"); such a line parses as no entry.
std::optional<std::string> FolderHeader(const std::string& line, const std::string& listed) {
    if (!line.ends_with(':')) return std::nullopt;
    std::string_view folder(line.data(), line.find_last_not_of(':') + 1);
    if (folder.starts_with('/')) return FtpPathUtil::Normalise(folder);
    if (folder == ".") return listed;
    if (folder.starts_with("./")) folder.remove_prefix(2);
    return FtpPathUtil::Join(listed, {folder});
}

}  // namespace

std::string FtpSession::ListingFolder(const std::string& path) {
    std::string working = GetWorkingDirectory();
    if (IsWorkingFolder(path)) return IsBlank(working) ? "./" : working;
    if (path.starts_with('/') || IsBlank(working)) return path;
    std::string_view relative = path;
    if (relative.starts_with("./")) relative.remove_prefix(2);
    return FtpPathUtil::Normalise(working + "/" + std::string(relative));
}

std::vector<std::string> FtpSession::ReadListing(const std::string& command, const std::string& folder) {
    std::lock_guard guard(lock_);
    if (folder.empty()) return ReadTransferLines(command);
    std::string former = GetWorkingDirectory();
    RequireSuccess("CWD " + folder);
    std::vector<std::string> lines;
    try {
        lines = ReadTransferLines(command);
    } catch (...) {
        try {
            ReturnTo(former);
        } catch (const std::exception& e) {
            FtpLog::WriteLine(std::string("After a failed listing: ") + e.what());
        }
        throw;
    }
    ReturnTo(former);
    return lines;
}

std::vector<std::string> FtpSession::ReadTransferLines(const std::string& command) {
    // Listings are read as they come; a refused TYPE I changes nothing here.
    if (SendCommand("TYPE I").Success()) transferType_ = FtpTransferType::Binary;
    auto stream = OpenTransfer(command, 0);
    std::string bytes;
    try {
        uint8_t buffer[16384];
        while (size_t n = stream->Read(buffer)) {
            bytes.append(reinterpret_cast<const char*>(buffer), n);
            if (bytes.size() > MaxListingSize) throw FtpError("the listing is longer than the limit");
        }
    } catch (...) {
        // Ends the transfer all the same, so its final reply answers no later command.
        try {
            stream->CloseWithReply();
        } catch (const std::exception&) {
        }
        throw;
    }
    stream->CloseWithReply();
    return SplitLines(FtpDecode(settings_.Encoding, bytes));
}

std::vector<FtpDirectoryEntry> FtpSession::ListDirectory(const std::string& path, FtpListingOptions options) {
    std::string folder = FtpPathUtil::Normalise(ListingFolder(path));
    bool machineList = false;
    if (!HasOption(options, FtpListingOptions::ForceList)) {
        if (!IsConnected()) Connect();
        machineList = HasFeature(FtpFeatures::Mlsd);
    }
    std::string command = ListingCommand(options, machineList, folder);
    // Servers split LIST arguments at blanks: such a folder is listed from inside.
    std::string listFrom;
    if (command.starts_with("LIST") && !HasOption(options, FtpListingOptions::NoPath) &&
        folder.find(' ') != std::string::npos) {
        listFrom = folder;
        command = ListingCommand(options | FtpListingOptions::NoPath, machineList, folder);
    }
    const bool namesOnly = HasOption(options, FtpListingOptions::NamesOnly) && command.starts_with("NLST");
    const bool isList = command.starts_with("LIST");
    const bool recursive = isList && HasOption(options, FtpListingOptions::Recursive);

    std::vector<std::string> lines;
    for (std::string& line : ReadListing(command, listFrom)) {
        if (line.empty()) continue;
        FtpLog::WriteLine(line);
        lines.push_back(std::move(line));
    }

    const FtpFeatures features = Features();
    auto dots = [](const FtpDirectoryEntry& entry) { return entry.Name() == "." || entry.Name() == ".."; };
    std::vector<FtpDirectoryEntry> entries;
    std::string current = folder;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (namesOnly) {
            FtpDirectoryEntry entry;
            // Servers answer NLST with bare names or with the listed path in front.
            entry.FullName = line.find('/') == std::string::npos ? FtpPathUtil::Join(folder, {line}) : line;
            if (dots(entry)) {
                FtpLog::WriteLine("Listing line skipped: " + line);
                continue;
            }
            entry.Type = DirectoryExists(*entry.FullName) ? FtpEntryType::Directory : FtpEntryType::File;
            entry.Input = line;
            entries.push_back(std::move(entry));
            continue;
        }
        if (recursive && line.starts_with('/')) {
            if (auto header = FolderHeader(line, folder)) {
                current = *header;
                continue;
            }
        }
        if (i + 1 < lines.size() && (lines[i + 1].starts_with(' ') || lines[i + 1].starts_with('\t'))) {
            line += lines[i + 1];
            ++i;
        }
        auto entry = FtpDirectoryEntry::Parse(current, line, features);
        if (recursive && !entry) {
            if (auto header = FolderHeader(line, folder)) {
                current = *header;
                continue;
            }
        }
        // "." and "..", and a machine list's entry for the listed folder itself, are not its entries.
        if (!entry || dots(*entry) ||
            (entry->FullName && FtpPathUtil::Normalise(*entry->FullName) == current)) {
            FtpLog::WriteLine("Listing line skipped: " + line);
            continue;
        }
        entries.push_back(std::move(*entry));
    }

    const bool fillTimes = HasOption(options, FtpListingOptions::Modify) && HasFeature(FtpFeatures::Mdtm);
    const bool fillSizes = HasOption(options, FtpListingOptions::Size) && HasFeature(FtpFeatures::Size);
    for (FtpDirectoryEntry& entry : entries) {
        const std::string name = entry.FullName.value_or("");
        // A machine list may name a link without its target ("type=OS.unix=symlink"): nothing to follow.
        if (HasOption(options, FtpListingOptions::ResolveLinks) && entry.Type == FtpEntryType::Link &&
            entry.LinkTarget) {
            if (auto target = ResolveLink(entry))
                entry.LinkEntry = std::make_shared<FtpDirectoryEntry>(std::move(*target));
        }
        if (fillTimes && (entry.Modified == FtpMinDate || isList)) {
            if (entry.Type == FtpEntryType::Directory)
                FtpLog::WriteLine("Asking the modification time of a folder (some servers refuse it): " +
                                  name);
            FtpDateTime modified = GetModifiedTime(name);
            if (modified != FtpMinDate) entry.Modified = modified;
        }
        if (fillSizes && entry.Size < 0)
            entry.Size = entry.Type == FtpEntryType::Directory ? 0 : GetFileSize(name);
    }
    return entries;
}

std::vector<std::string> FtpSession::ListNames(const std::string& path) {
    return ReadListing("NLST " + FtpPathUtil::Normalise(ListingFolder(FtpPathUtil::Normalise(path))));
}

std::optional<FtpDirectoryEntry> FtpSession::GetEntryInfo(const std::string& path) {
    if (!IsConnected()) Connect();
    if (!HasFeature(FtpFeatures::Mlsd))
        throw InvalidOperationError("The server offers no machine listings (MLST)");
    FtpResponse reply = SendCommand("MLST " + path);
    if (!reply.Success()) {
        FtpLog::WriteLine("MLST " + path + " failed: " + reply.ErrorText());
        return std::nullopt;
    }
    // "250-Listing path", then " facts; name" on lines of their own, then "250 End".
    std::vector<std::string> parts = SplitLines(reply.InfoMessages.value_or(""));
    if (parts.size() < 2) return std::nullopt;
    std::string facts;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (part.starts_with(' ')) part.remove_prefix(1);  // the blank that marks a fact line
        facts += part;
    }
    return FtpDirectoryEntry::Parse(std::nullopt, facts, Features());
}

std::optional<FtpDirectoryEntry> FtpSession::ResolveLink(const FtpDirectoryEntry& link) {
    return ResolveLink(link, LinkDepth());
}

std::optional<FtpDirectoryEntry> FtpSession::ResolveLink(const FtpDirectoryEntry& link, int maximum) {
    int hops = 0;
    return ResolveLink(link, maximum, hops);
}

std::optional<FtpDirectoryEntry> FtpSession::ResolveLink(const FtpDirectoryEntry& link, int maximum,
                                                         int& hops) {
    if (link.Type != FtpEntryType::Link) throw FtpError("Not a link: " + link.FullName.value_or(""));
    if (!link.LinkTarget) throw FtpError("The link has no target: " + link.FullName.value_or(""));
    std::string wanted = FtpPathUtil::Normalise(*link.LinkTarget);
    std::optional<FtpDirectoryEntry> target;
    for (;;) {
        std::string parent = FtpPathUtil::Parent(wanted);
        if (parent.empty()) parent = "/";
        target.reset();
        for (FtpDirectoryEntry& entry : ListDirectory(parent, FtpListingOptions::ForceList))
            if (entry.FullName && FtpPathUtil::Normalise(*entry.FullName) == wanted) {
                target = std::move(entry);
                break;
            }
        if (!target) return std::nullopt;
        if (target->Type != FtpEntryType::Link) break;
        // A maximum of 0 or less allows no hop at all, so a cycle of links always ends.
        if (++hops >= maximum || !target->LinkTarget) return std::nullopt;
        wanted = FtpPathUtil::Normalise(*target->LinkTarget);
    }
    if (HasFeature(FtpFeatures::Mdtm)) {
        FtpDateTime modified = GetModifiedTime(target->FullName.value_or(""));
        if (modified != FtpMinDate) target->Modified = modified;
    }
    if (target->Type == FtpEntryType::File && target->Size < 0 && HasFeature(FtpFeatures::Size))
        target->Size = GetFileSize(target->FullName.value_or(""));
    return target;
}

}  // namespace launchercore
