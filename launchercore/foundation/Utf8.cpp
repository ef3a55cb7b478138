/*
 * Drops one leading UTF-8 byte order mark by narrowing the view, without copying the text.
 */
#include "launchercore/foundation/Utf8.h"

namespace launchercore::Utf8 {

std::string_view StripBom(std::string_view text) {
    // substr shortens the range for texts under three bytes, so even an empty text is fine.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace launchercore::Utf8
