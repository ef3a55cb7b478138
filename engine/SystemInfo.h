#pragma once
// Facts about the machine. Safe from any thread.
#include <string>

namespace engine::SystemInfo {

// Vendor and product name from the firmware tables (DMI), or "Linux PC" when unknown.
std::string DeviceModel();
// The host name.
std::string DeviceName();
// A stable identifier of this machine for this application: an HMAC-SHA-256 of a fixed
// application text keyed with the system's machine id, as 64 lower-case hex digits. The raw
// machine id is never returned. "n/a" when the machine has no machine id.
std::string DeviceUniqueIdentifier();
// Logical processors this process may run on (its CPU affinity mask), at least 1.
int ProcessorCount();

}  // namespace engine::SystemInfo
