/*
 * Keeps each fixed text in a function-local static, built on the first call and then shared. The
 * returned references stay valid until the program exits, and initialisation is thread-safe.
 */
#include "launchercore/installation/delta/DeltaFormat.h"

#include <string_view>

namespace launchercore::DeltaFormat {

namespace {

// Copies the characters without a terminating zero, so the delta marker is exactly 14 bytes, the
// number a reader asks for.
std::vector<std::uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

const std::vector<std::uint8_t>& SignatureMarker() {
    static const std::vector<std::uint8_t> marker = ascii("CORVESSA-SIGNATURE");
    return marker;
}

const std::vector<std::uint8_t>& DeltaMarker() {
    static const std::vector<std::uint8_t> marker = ascii("CORVESSA-DELTA");
    return marker;
}

const std::vector<std::uint8_t>& EndOfMetadataMarker() {
    static const std::vector<std::uint8_t> marker = ascii("END-OF-METADATA");
    return marker;
}

const std::string& Sha1Name() {
    static const std::string name = "SHA-1";
    return name;
}

const std::string& RollingSumName() {
    static const std::string name = "Adler16-Rolling";
    return name;
}

}  // namespace launchercore::DeltaFormat
