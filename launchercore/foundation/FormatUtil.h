#pragma once
// Byte counts for display, and two small checks the engines use.
#include <cstdint>
#include <string>
#include <string_view>

namespace launchercore::FormatUtil {

// Divides by 1024 while the value is at least 1024 (up to the yobibyte unit), rounds to
// `decimals` (0 to 15, else ArgumentOutOfRangeError) with halves to even, prints the shortest
// invariant form ("1.5 KiB", "1023 B", "1 MiB"). Negative counts stay in bytes.
std::string FormatBytesBinary(int64_t bytes, int decimals);
// The same in steps of 1000 ("1.5 kB").
std::string FormatBytesDecimal(int64_t bytes, int decimals);

// The version of this library as major.minor.build.revision.
std::string AssemblyVersion();

// Whether a download address may be fetched; every address is accepted.
bool CheckUrl(std::string_view address);

}  // namespace launchercore::FormatUtil
