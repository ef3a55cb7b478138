/*
 * Checks how FtpReplyParser extracts the data address from passive replies and the folder from a
 * working-directory reply. The input is the message text without its reply code, and text that
 * does not fit gives an empty optional instead of an exception.
 */
#include "launchercore/publishing/ftp/FtpReplyParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace launchercore {
namespace {

TEST(FtpReplyParser, PassiveRepliesAreRangeChecked) {
    struct Case {
        std::string message;
        std::optional<std::string> host;
        int port;
    };
    // The port is the fifth number times 256 plus the sixth, so 255,255 gives 65280 + 255 = 65535,
    // the highest one. Port 0 is refused, as is 256 in a port byte or 300 in the address.
    const Case cases[] = {
        {"Entering Passive Mode (192,168,1,2,19,136)", "192.168.1.2", 5000},
        {"Entering Passive Mode 127,0,0,1,255,255", "127.0.0.1", 65535},
        {"Entering Passive Mode (127,0,0,1,256,1)", {}, 0},
        {"Entering Passive Mode (300,0,0,1,19,136)", {}, 0},
        {"Entering Passive Mode (127,0,0,1,0,0)", {}, 0},
        {"Entering Passive Mode (127,0,0,1,19)", {}, 0},
        {"no numbers", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto parsed = FtpReplyParser::ParsePassive(c.message);
        ASSERT_EQ(parsed.has_value(), c.host.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->Host, *c.host);
            EXPECT_EQ(parsed->Port, c.port);
        }
    }
}

TEST(FtpReplyParser, ExtendedPassiveAndWorkingFolder) {
    // 65535 and 65536 mark the upper limit from both sides.
    const std::pair<std::string, std::optional<int>> extended[] = {
        {"Entering Extended Passive Mode (|||6446|)", 6446},
        {"Entering Extended Passive Mode (!!!65535!)", 65535},
        {"Entering Extended Passive Mode (|||65536|)", std::nullopt},
        {"Entering Extended Passive Mode (|||0|)", std::nullopt},
        {"Entering Extended Passive Mode (|!|6446|)", std::nullopt},
        {"Entering Extended Passive Mode", std::nullopt},
    };
    for (const auto& [message, port] : extended) EXPECT_EQ(FtpReplyParser::ParseExtendedPassive(message), port) << message;

    // "/unquoted/dir is current" shows that quotes may be missing: the folder then ends at the
    // blank.
    const std::pair<std::string, std::optional<std::string>> folders[] = {
        {"\"/home/u\" is the current directory", "/home/u"},
        {"\"/a \"\"quoted\"\" b\" is current", "/a \"quoted\" b"},
        {"\"\" is current", ""},
        {"/unquoted/dir is current", "/unquoted/dir"},
        {"no folder here", std::nullopt},
    };
    for (const auto& [message, folder] : folders)
        EXPECT_EQ(FtpReplyParser::ParseWorkingDirectory(message), folder) << message;
}

}  // namespace
}  // namespace launchercore
