/*
 * Reads facts about a Linux machine from system files and calls, and gives a fixed text where a
 * source has none.
 */
#include "engine/SystemInfo.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>

#include "platform/Processors.h"

namespace engine::SystemInfo {
namespace {

// A missing or unreadable file gives an empty string, which the callers take as "unknown".
std::string FirstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
}

}  // namespace

std::string DeviceModel() {
    std::string vendor = FirstLine("/sys/class/dmi/id/sys_vendor");
    std::string product = FirstLine("/sys/class/dmi/id/product_name");
    std::string model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
    return model.empty() ? "Linux PC" : model;
}

std::string DeviceName() {
    // The zeroed buffer and the length one short of it keep the name terminated even when the
    // system cuts it off.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::string DeviceUniqueIdentifier() {
    std::string machineId = FirstLine("/etc/machine-id");
    if (machineId.empty()) machineId = FirstLine("/var/lib/dbus/machine-id");
    if (machineId.empty()) return "n/a";
    // This is the HMAC's message and the machine id its key; changing the text changes the
    // identifier on every machine.
    static constexpr char application[] = "corvessa-launcher-device-identifier";
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, machineId.data(), machineId.size(),
                   reinterpret_cast<const unsigned char*>(application), sizeof application - 1, mac, sizeof mac, &length))
        return "n/a";
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7", so the 32 bytes of SHA-256 give 64 digits.
        hex.push_back(digits[mac[i] >> 4]);
        hex.push_back(digits[mac[i] & 15]);
    }
    return hex;
}

int ProcessorCount() { return platform::AllowedProcessorCount(); }

}  // namespace engine::SystemInfo
