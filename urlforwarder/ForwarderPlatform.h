#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "urlforwarder/LinkSender.h"

namespace urlforwarder {

using WindowHandle = std::uintptr_t;

struct StartResult {
    bool Started = false;
    // The system's error value when the start failed.
    long long Code = 0;
};

// The operating-system services the forwarder needs; one implementation per platform.
class ForwarderPlatform {
public:
    virtual ~ForwarderPlatform() = default;

    // Full path of the running program; empty when it cannot be read.
    virtual std::filesystem::path OwnPath() = 0;
    // A top-level window whose title is exactly `title` (UTF-8), if there is one.
    virtual std::optional<WindowHandle> FindTitledWindow(const std::string& title) = 0;
    // Restores the window and brings it to the front; failures are ignored.
    virtual void BringToFront(WindowHandle window) = 0;
    // Sends `payload` over one TCP connection to `address`:`HandOverPort`.
    virtual HandOverStatus HandOver(const std::string& address, const std::string& payload) = 0;
    // Starts `executable` with `link` as its one argument (none when the link is empty).
    virtual StartResult Start(const std::filesystem::path& executable, const std::string& link) = 0;
};

}  // namespace urlforwarder
