#pragma once
// Readers of the reply messages that carry data: the passive and extended-passive addresses and
// the working folder. They read text from the server, so every number is range-checked.
#include <optional>
#include <string>
#include <string_view>

namespace launchercore::FtpReplyParser {

struct PassiveAddress {
    std::string Host;  // dotted IPv4 address as the server named it
    int Port = 0;      // 1 to 65535
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": nothing when the six numbers are missing or
// out of range.
std::optional<PassiveAddress> ParsePassive(std::string_view message);
// "229 Entering Extended Passive Mode (|||port|)": the port, nothing when missing or out of range.
std::optional<int> ParseExtendedPassive(std::string_view message);
// The folder of a 257 reply: between double quotes (doubled quotes inside read as one), else
// an unquoted absolute path; nothing when neither is there.
std::optional<std::string> ParseWorkingDirectory(std::string_view message);

}  // namespace launchercore::FtpReplyParser
