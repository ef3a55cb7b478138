/*
 * Checks QuoteArgument in two ways: against quoted strings written out by hand, and by splitting
 * its output again and expecting the input back.
 */
#include "urlforwarder/CommandLineQuoting.h"

#include <gtest/gtest.h>

#include <string>

using namespace urlforwarder;

namespace {

// The usual Windows split of one command-line argument (what the started program sees).
std::string splitOneArgument(const std::string& line) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == '"') {
            // Before a quote, backslashes count in pairs: three and a quote give one backslash and
            // a literal quote, while two and a quote give one backslash and switch quoting on or
            // off.
            out.append(backslashes / 2, '\\');
            if (backslashes % 2) {
                out += '"';
            } else {
                quoted = !quoted;
            }
            ++i;
        } else {
            // Backslashes with no quote after them stand for themselves.
            out.append(backslashes, '\\');
            if (i < line.size()) {
                EXPECT_TRUE(quoted || line[i] != ' ') << "unquoted blank in " << line;
                out += line[i++];
            }
        }
    }
    // A quote left open would draw the following arguments into this one.
    EXPECT_FALSE(quoted) << line;
    return out;
}

}  // namespace

TEST(CommandLineQuoting, WritesOneArgumentThatSplitsBackUnchanged) {
    struct Case { std::string in, quoted; };
    for (const Case& c : {Case{"a", R"("a")"}, Case{"two words", R"("two words")"},
                          Case{R"(say "hi")", R"("say \"hi\"")"}, Case{R"(C:\path\)", R"("C:\path\\")"},
                          Case{R"(a\"b)", R"("a\\\"b")"}, Case{R"(a\\b)", R"("a\\b")"},
                          Case{"caf\xC3\xA9", "\"caf\xC3\xA9\""}}) {
        EXPECT_EQ(QuoteArgument(c.in), c.quoted) << c.in;
    }
    for (const std::string link : {"", "x", R"(\)", R"(\\)", R"(")", R"(\")", R"(\\"\\)", R"(a b\ "c" \\d\)",
                                   "corvessa://join?room=1&name=\"A B\"\\", "\t tab"}) {
        EXPECT_EQ(splitOneArgument(QuoteArgument(link)), link) << link;
    }
}
