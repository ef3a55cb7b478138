/*
 * Feeds FTP replies as plain text to the response, parser and session classes and compares what
 * they make of them, without any network connection. Lines pass through FtpResponseBuilder to
 * become an FtpResponse, whose code decides its class and success, and a failed one is turned into
 * an FtpReplyError. FtpReplyParser works on message text and extracts an address, a port or a
 * folder, while FtpSession turns feature lines into bit sets. The tests walk tables, so a new
 * reply form usually needs just a new row.
 */
#include <gtest/gtest.h>

#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpReplyParser.h"
#include "launchercore/publishing/ftp/FtpResponse.h"
#include "launchercore/publishing/ftp/FtpSession.h"

namespace launchercore {
namespace {

using Text = std::optional<std::string>;

TEST(FtpResponse, ClassSuccessAndErrorText) {
    struct Case {
        // {} and "" differ: {} means the part is absent, "" that it is there but empty, as in the
        // last row's code.
        Text code, message, info;
        FtpReplyClass replyClass;
        bool success;
        std::string errorText;
        // Differs from replyClass for "631": the reply reports 6, its first digit, but the error
        // built from it reports None.
        FtpReplyClass errorClass;
    };
    // In the error text the "550-" prefix and the trailing blank of an info line are gone, and two
    // "; " separators stand between it and the message. They remain when there is no message, as
    // in "partial line; ; ".
    const Case cases[] = {
        {"226", "Transfer complete", {}, FtpReplyClass::PositiveCompletion, true, "", FtpReplyClass::None},
        {"150", "Opening", {}, FtpReplyClass::PositivePreliminary, true, "", FtpReplyClass::None},
        {"331", "Password", {}, FtpReplyClass::PositiveIntermediate, true, "", FtpReplyClass::None},
        {"550", "No such file", {}, FtpReplyClass::PermanentNegative, false, "No such file",
         FtpReplyClass::PermanentNegative},
        {"550", "End", "550-Permission denied \n", FtpReplyClass::PermanentNegative, false,
         "Permission denied; ; End", FtpReplyClass::PermanentNegative},
        {"421", "Closing", {}, FtpReplyClass::TransientNegative, false, "Closing", FtpReplyClass::TransientNegative},
        {{}, {}, {}, FtpReplyClass::None, false, "", FtpReplyClass::None},
        {{}, {}, "partial line\n", FtpReplyClass::None, false, "partial line; ; ", FtpReplyClass::None},
        {"631", "protected", {}, static_cast<FtpReplyClass>(6), false, "protected", FtpReplyClass::None},
        {"x50", "odd", {}, FtpReplyClass::None, false, "odd", FtpReplyClass::None},
        {"", "empty code", {}, FtpReplyClass::None, false, "empty code", FtpReplyClass::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("<none>") + " " + c.message.value_or("<none>"));
        FtpResponse reply{c.code, c.message, c.info};
        EXPECT_EQ(reply.Class(), c.replyClass);
        EXPECT_EQ(reply.Success(), c.success);
        EXPECT_EQ(reply.ErrorText(), c.errorText);
        if (!c.success) {
            FtpReplyError error(reply);
            EXPECT_EQ(error.Class(), c.errorClass);
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(std::string(error.what()), c.errorText);
        }
    }
    EXPECT_TRUE(FtpResponse{}.IsEmpty());
}

TEST(FtpResponse, BuilderEndsAtTheFirstFinalLine) {
    struct Case {
        std::vector<std::string> lines;
        size_t consumed;  // lines read until the reply ended
        Text code, message, info;
    };
    const Case cases[] = {
        {{"220 Welcome"}, 1, "220", "Welcome", {}},
        {{"211-Features:", " MDTM", " SIZE", "211 End"}, 4, "211", "End", "211-Features:\n MDTM\n SIZE\n"},
        // A line inside that happens to start with three digits and a blank ends the reply there.
        {{"230-Hello", "123 inside", "230 Done"}, 2, "123", "inside", "230-Hello\n"},
        {{"220-first", "", "220 last"}, 3, "220", "last", "220-first\n\n"},
        {{"22"}, 1, {}, {}, "22\n"},  // the connection closed after this: no code
    };
    for (const auto& c : cases) {
        FtpResponseBuilder builder;
        size_t consumed = 0;
        for (const auto& line : c.lines) {
            ++consumed;
            // AddLine returns true on the line that ends the reply. For "22" it never does: the
            // loop runs out of lines, the code stays absent and the text is kept among the info
            // messages.
            if (builder.AddLine(line)) break;
        }
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(builder.Response().Code, c.code);
        EXPECT_EQ(builder.Response().Message, c.message);
        EXPECT_EQ(builder.Response().InfoMessages, c.info);
    }
}

TEST(FtpReplyParser, PassiveRepliesAreRangeChecked) {
    struct Case {
        std::string message;
        std::optional<std::string> host;
        int port;
    };
    // The last two numbers are the high and low byte of the port: 19 * 256 + 136 = 5000. A number
    // above 255, port 0 or fewer than six numbers give no result; the parentheses are optional.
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
        // ASSERT ends the test on a mismatch, because the code below dereferences c.host whenever
        // a result was parsed.
        ASSERT_EQ(parsed.has_value(), c.host.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->Host, *c.host);
            EXPECT_EQ(parsed->Port, c.port);
        }
    }
}

TEST(FtpReplyParser, ExtendedPassiveAndWorkingFolder) {
    // Another delimiter than the bar is accepted if it is the same throughout, so "!!!65535!"
    // parses and "|!|6446|" does not. Ports must lie in 1 to 65535.
    const std::pair<std::string, std::optional<int>> extended[] = {
        {"Entering Extended Passive Mode (|||6446|)", 6446},
        {"Entering Extended Passive Mode (!!!65535!)", 65535},
        {"Entering Extended Passive Mode (|||65536|)", std::nullopt},
        {"Entering Extended Passive Mode (|||0|)", std::nullopt},
        {"Entering Extended Passive Mode (|!|6446|)", std::nullopt},
        {"Entering Extended Passive Mode", std::nullopt},
    };
    for (const auto& [message, port] : extended) EXPECT_EQ(FtpReplyParser::ParseExtendedPassive(message), port) << message;

    // Inside a quoted folder a doubled quote stands for one. Empty quotes give an empty folder,
    // which is not the same as finding none.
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

TEST(FtpSession, FeatureLinesSetFeatureBitsAndHashKinds) {
    struct Case {
        std::string info;
        int features;
        int hashKinds;
    };
    // The numbers pin the enumerators' values. Hash kinds come from the HASH line:
    // "SHA-256*;MD5;CRC" gives 2 | 8 | 16 = 26, while plain MD5 or XMD5 lines set a feature bit
    // and no kind. Letter case is ignored, and unknown names such as whirlpool or TVFS add
    // nothing.
    const Case cases[] = {
        {"211-Features:\n mlsd type*;size*;\n", 1, 0},
        {"211-Features:\n HASH SHA-256*;MD5;CRC\n", 0x400, 2 | 8 | 16},
        {"211-Features:\n hash sha-1;sha-512;whirlpool\n", 0x400, 1 | 4},
        {"211-Features:\n MD5\n", 0x800, 0},
        {"211-Features:\n XMD5\n", 0x1000, 0},
        {"211-Features:\n SIZE\n MDTM\n REST STREAM\n UTF8\n", 2 | 4 | 8 | 16, 0},
        {"211-Features:\n PRET\n MFMT\n MFCT\n MFF modify\n", 32 | 64 | 128 | 256, 0},
        {"211-Features:\n XCRC\n XSHA1\n XSHA256\n XSHA512\n", 0x2000 | 0x4000 | 0x8000 | 0x10000, 0},
        {"211-Features:\n TVFS\n EPRT\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        FtpSession session;
        session.ParseFeatures(FtpResponse{"211", "End", c.info});
        EXPECT_EQ(static_cast<int>(session.KnownFeatures()), c.features);
        EXPECT_EQ(static_cast<int>(session.KnownHashKinds()), c.hashKinds);
    }
}

}  // namespace
}  // namespace launchercore
