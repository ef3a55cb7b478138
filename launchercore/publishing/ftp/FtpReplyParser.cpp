/*
 * Extracts data from the text of FTP replies with patterns that are compiled on first use and then
 * shared by all calls. Captured digits pass through Number, which applies the range; a reply that
 * does not fit gives nothing instead of an exception.
 */
#include "launchercore/publishing/ftp/FtpReplyParser.h"

#include "launchercore/publishing/ftp/FtpRegex.h"

namespace launchercore::FtpReplyParser {
namespace {

std::optional<int> Number(const std::string& digits, int max) {
    // Five digits are at most 99999, so stoi can neither overflow nor throw.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int value = std::stoi(digits);
    if (value > max) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PassiveAddress> ParsePassive(std::string_view message) {
    static const FtpRegex pattern(
        R"((?<h1>\d{1,3}),(?<h2>\d{1,3}),(?<h3>\d{1,3}),(?<h4>\d{1,3}),(?<p1>\d{1,3}),(?<p2>\d{1,3}))");
    auto match = pattern.Find(message);
    if (!match || match->GroupCount() != 6) return std::nullopt;
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
        auto n = Number(match->Group(i + 1), 255);
        if (!n) return std::nullopt;
        numbers[i] = *n;
    }
    PassiveAddress address;
    address.Host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) +
                   "." + std::to_string(numbers[3]);
    // The port comes as high and low byte: 195,80 gives 195 * 256 + 80 = 50000.
    address.Port = numbers[4] * 256 + numbers[5];
    if (address.Port == 0) return std::nullopt;
    return address;
}

std::optional<int> ParseExtendedPassive(std::string_view message) {
    // The server chooses the delimiter, any printable ASCII character but the space; the back
    // references demand the same one in all four places, as in (|||50000|).
    static const FtpRegex pattern(R"(\((?<d>[!-~])\k<d>\k<d>(?<port>\d{1,5})\k<d>\))");
    auto match = pattern.Find(message);
    if (!match) return std::nullopt;
    auto port = Number(match->Group("port"), 65535);
    if (!port || *port == 0) return std::nullopt;
    return port;
}

std::optional<std::string> ParseWorkingDirectory(std::string_view message) {
    static const FtpRegex quoted(R"x("(?<pwd>(?:[^"]|"")*)")x");
    static const FtpRegex unquoted(R"((?<pwd>/\S*))");
    if (auto match = quoted.Find(message)) {
        std::string folder, text = match->Group("pwd");
        // The pattern lets quotes inside the name occur only in pairs, so skipping one character
        // after a quote is enough: /a""b becomes /a"b.
        for (size_t i = 0; i < text.size(); ++i) {
            folder.push_back(text[i]);
            if (text[i] == '"') ++i;  // "" stands for one quote
        }
        return folder;
    }
    if (auto match = unquoted.Find(message)) return match->Group("pwd");
    return std::nullopt;
}

}  // namespace launchercore::FtpReplyParser
