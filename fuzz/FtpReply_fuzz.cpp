// Reads arbitrary bytes as the server's side of a control connection: reply lines, then the
// messages that carry data (passive addresses, the working folder, features, dates), and each
// line as a listing line too. Only the client's own errors may come out, and nothing may read
// out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launchercore/publishing/ftp/FtpDirectoryEntry.h"
#include "launchercore/publishing/ftp/FtpEncoding.h"
#include "launchercore/publishing/ftp/FtpError.h"
#include "launchercore/publishing/ftp/FtpFeatures.h"
#include "launchercore/publishing/ftp/FtpPathUtil.h"
#include "launchercore/publishing/ftp/FtpReplyParser.h"

using namespace launchercore;

namespace {

void ParseMessage(std::string_view text, FtpFeatures features) {
    FtpReplyParser::ParsePassive(text);
    FtpReplyParser::ParseExtendedPassive(text);
    FtpReplyParser::ParseWorkingDirectory(text);
    FtpPathUtil::ParseServerDate(text, FtpDateZone::Universal);
    FtpDirectoryEntry::Parse("/listed", text, features);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FtpEncoding encoding = (data[0] & 1) ? FtpEncoding::Utf8 : FtpEncoding::Ascii;
    // The listing parsers read dates differently when the server offers MDTM.
    FtpFeatures features = (data[0] & 2) ? FtpFeatures::Mdtm : FtpFeatures::None;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Lines as the control connection delivers them: up to each line feed, CR and LF trimmed.
    FtpResponseBuilder builder;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view raw = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!raw.empty() && raw.front() == '\r') raw.remove_prefix(1);
        while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line = FtpDecode(encoding, raw);
        ParseMessage(line, features);
        if (builder.AddLine(line)) break;
    }
    const FtpResponse& reply = builder.Response();
    reply.Class();
    reply.Success();
    reply.ErrorText();
    FtpReplyError error(reply);
    error.Class();
    if (reply.Message) ParseMessage(*reply.Message, features);
    FtpHashKind hashKinds = FtpHashKind::None;
    FtpAddAnnouncedFeatures(reply, features, hashKinds);
    return 0;
}
