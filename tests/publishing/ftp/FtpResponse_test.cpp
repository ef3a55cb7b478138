/*
 * Checks how reply lines are gathered into an FtpResponse and how that response is judged.
 * FtpResponseBuilder takes one line at a time until it reports the end of the reply, splitting off
 * code, message and info messages. The response derives its class and success from the code, and
 * its error text also becomes the what() text of an FtpReplyError.
 */
#include "launchercore/publishing/ftp/FtpResponse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launchercore/publishing/ftp/FtpError.h"

namespace launchercore {
namespace {

using Text = std::optional<std::string>;

TEST(FtpResponse, ClassSuccessAndErrorText) {
    struct Case {
        Text code, message, info;
        FtpReplyClass replyClass;
        bool success;
        std::string errorText;
        FtpReplyClass errorClass;
    };
    // Preliminary and intermediate replies count as success too, and a successful reply has no
    // error text. A code that does not start with a digit, is empty or is absent gives class None
    // and counts as failure.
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
        // The error is built from failed replies alone, so errorClass in the successful rows is a
        // filler that is not compared.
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
    // Info messages keep the lines before the final one whole, code included, each with "\n"
    // added. A blank line therefore survives as a second "\n" in "220-first\n\n", and a one-line
    // reply has no info at all.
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
            // Stopping here is what makes `consumed` meaningful: for "230-Hello" it stays at 2 and
            // "230 Done" is not read.
            if (builder.AddLine(line)) break;
        }
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(builder.Response().Code, c.code);
        EXPECT_EQ(builder.Response().Message, c.message);
        EXPECT_EQ(builder.Response().InfoMessages, c.info);
    }
}

}  // namespace
}  // namespace launchercore
