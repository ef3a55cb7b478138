/*
 * Turns byte counts into short display texts by one shared scaling routine, which the binary and
 * decimal variants call with their own step and unit table.
 */
#include "launchercore/foundation/FormatUtil.h"

#include <cmath>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InvariantFormat.h"

namespace launchercore::FormatUtil {
namespace {

// The index is the number of divisions made. Even the largest int64_t count ends at index 6, as 8
// EiB or about 9.22 EB.
constexpr const char* BinaryUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
constexpr const char* DecimalUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

std::string FormatBytes(int64_t bytes, int decimals, double step, const char* const (&units)[9]) {
    if (decimals < 0 || decimals > 15) throw ArgumentOutOfRangeError("decimals must be between 0 and 15");
    double x = static_cast<double>(bytes);
    int unit = 0;
    while (x >= step && unit < 8) {
        x /= step;
        ++unit;
    }
    // Scale, round to the nearest with ties to even (the default rounding mode), scale back.
    double scale = std::pow(10.0, decimals);
    // With one decimal, 1280 bytes become 1.25, then 12.5, which ties to 12 and prints "1.2 KiB".
    double scaled = x * scale;
    // Doubles this large have no fractional part left to round, so they skip the step.
    if (std::fabs(scaled) < 1e16) x = std::nearbyint(scaled) / scale;
    return InvariantFormat::FormatShortest(x) + " " + units[unit];
}

}  // namespace

std::string FormatBytesBinary(int64_t bytes, int decimals) { return FormatBytes(bytes, decimals, 1024.0, BinaryUnits); }

std::string FormatBytesDecimal(int64_t bytes, int decimals) {
    return FormatBytes(bytes, decimals, 1000.0, DecimalUnits);
}

std::string AssemblyVersion() { return LAUNCHERCORE_VERSION; }  // set by the build

bool CheckUrl(std::string_view) { return true; }

}  // namespace launchercore::FormatUtil
