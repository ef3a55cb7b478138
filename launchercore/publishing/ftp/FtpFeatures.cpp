/*
 * Reads a FEAT reply line by line and ORs what it recognises into the caller's flags. Lines are
 * trimmed and upper-cased first, so indentation and letter case do not matter, then compared with
 * a keyword table. A HASH line also has its algorithm list split at semicolons, which feeds the
 * second set of flags. Unknown lines and names are passed over.
 */
#include "launchercore/publishing/ftp/FtpFeatures.h"

#include <string>
#include <string_view>
#include <utility>

#include "launchercore/publishing/ftp/FtpRegex.h"

namespace launchercore {
namespace {

// Upper-cased, blanks and line ends trimmed at both ends.
std::string Normalised(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    // On an all-blank text first is npos, and the substr below would throw std::out_of_range.
    if (first == std::string_view::npos) return {};
    std::string out(text.substr(first, text.find_last_not_of(blanks) - first + 1));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

void FtpAddAnnouncedFeatures(const FtpResponse& reply, FtpFeatures& features, FtpHashKind& hashKinds) {
    // Tested in this order on each line's beginning: the first match counts ("XMD5" is not MD5).
    static const std::pair<const char*, FtpFeatures> keywords[] = {
        {"MLST", FtpFeatures::Mlsd},   {"MLSD", FtpFeatures::Mlsd},       {"MDTM", FtpFeatures::Mdtm},
        {"REST STREAM", FtpFeatures::Rest}, {"SIZE", FtpFeatures::Size},  {"UTF8", FtpFeatures::Utf8},
        {"PRET", FtpFeatures::Pret},   {"MFMT", FtpFeatures::Mfmt},       {"MFCT", FtpFeatures::Mfct},
        {"MFF", FtpFeatures::Mff},     {"MD5", FtpFeatures::Md5},         {"XMD5", FtpFeatures::Xmd5},
        {"XCRC", FtpFeatures::Xcrc},   {"XSHA1", FtpFeatures::Xsha1},     {"XSHA256", FtpFeatures::Xsha256},
        {"XSHA512", FtpFeatures::Xsha512}, {"HASH", FtpFeatures::Hash},
    };
    static const std::pair<const char*, FtpHashKind> hashNames[] = {
        {"SHA-1", FtpHashKind::Sha1}, {"SHA-256", FtpHashKind::Sha256}, {"SHA-512", FtpHashKind::Sha512},
        {"MD5", FtpHashKind::Md5},    {"CRC", FtpHashKind::Crc},
    };
    static const FtpRegex hashLine(R"(^HASH\s+(?<list>.*)$)");
    std::string_view info = reply.InfoMessages ? std::string_view(*reply.InfoMessages) : std::string_view();
    while (!info.empty()) {
        size_t end = info.find('\n');
        std::string line = Normalised(info.substr(0, end));
        info = end == std::string_view::npos ? std::string_view() : info.substr(end + 1);
        for (const auto& [keyword, feature] : keywords) {
            // Only the beginning has to match, so parameters after the keyword are ignored: "MLST
            // TYPE*;SIZE*;" counts as MLST, but a bare "REST" is not "REST STREAM".
            if (line.rfind(keyword, 0) != 0) continue;
            features = features | feature;
            // A bare "HASH" still sets the feature; the pattern then finds no list and hashKinds
            // stays as it was.
            if (feature == FtpFeatures::Hash) {
                if (auto match = hashLine.Find(line)) {
                    // "HASH SHA-256*;MD5": the star marks the current algorithm.
                    std::string list = match->Group("list");
                    size_t start = 0;
                    while (start <= list.size()) {
                        size_t semicolon = list.find(';', start);
                        // For the last name semicolon is npos; substr cuts the oversized length at
                        // the end of the list.
                        std::string name = Normalised(list.substr(start, semicolon - start));
                        // The star has to go before the exact comparison below: "SHA-256*" becomes
                        // "SHA-256".
                        if (!name.empty() && name.back() == '*') name.pop_back();
                        for (const auto& [hashName, kind] : hashNames)
                            if (name == hashName) hashKinds = hashKinds | kind;
                        if (semicolon == std::string::npos) break;
                        start = semicolon + 1;
                    }
                }
            }
            break;
        }
    }
}

}  // namespace launchercore
