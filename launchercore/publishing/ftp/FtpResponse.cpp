/*
 * Holds the logic for building and judging one server reply. The builder is fed line by line:
 * lines before the final one collect in InfoMessages, and the final one sets Code and Message.
 * Class and Success then look only at the first digit of the code, and ErrorText joins the
 * collected lines and the message for a failure.
 */
#include "launchercore/publishing/ftp/FtpResponse.h"

namespace launchercore {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// "550-" at the start of the first line of a multi-line reply.
std::string_view StripCodePrefix(std::string_view segment) {
    // "550-No access" becomes "No access"; a line without digits and hyphen at its very start
    // stays whole.
    if (segment.size() >= 4 && IsDigit(segment[0]) && IsDigit(segment[1]) && IsDigit(segment[2]) && segment[3] == '-')
        return segment.substr(4);
    return segment;
}

}  // namespace

FtpReplyClass FtpResponse::Class() const {
    if (!Code || Code->empty() || !IsDigit((*Code)[0])) return FtpReplyClass::None;
    return static_cast<FtpReplyClass>((*Code)[0] - '0');
}

bool FtpResponse::Success() const {
    return Code && !Code->empty() && (*Code)[0] >= '1' && (*Code)[0] <= '3';
}

std::string FtpResponse::ErrorText() const {
    if (Success()) return {};
    std::string text;
    if (InfoMessages && !InfoMessages->empty()) {
        std::string_view rest = *InfoMessages;
        for (;;) {
            size_t end = rest.find('\n');
            text += Trim(StripCodePrefix(rest.substr(0, end)));
            text += "; ";
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    if (Message) text += *Message;
    return text;
}

bool FtpResponseBuilder::AddLine(std::string_view line) {
    // The extra one counts the line end, so even a stream of empty lines makes Size grow towards
    // the limit the reader sets.
    size_ += line.size() + 1;
    // "220 ready" ends the reply with code 220 and message "ready", while "220-Welcome" has a
    // hyphen in fourth place and is kept as information, prefix included.
    if (line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == ' ') {
        response_.Code = std::string(line.substr(0, 3));
        response_.Message = std::string(line.substr(4));
        return true;
    }
    if (!response_.InfoMessages) response_.InfoMessages.emplace();
    response_.InfoMessages->append(line);
    response_.InfoMessages->push_back('\n');
    return false;
}

}  // namespace launchercore
