#pragma once
#include "urlforwarder/ForwarderPlatform.h"

struct _XDisplay;

namespace urlforwarder {

// The forwarder's services on Linux: the own path from /proc, top-level windows of the X server
// named by DISPLAY, loopback TCP with a check of the listener's owner, and posix_spawn.
class LinuxPlatform final : public ForwarderPlatform {
public:
    LinuxPlatform() = default;
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    std::filesystem::path OwnPath() override;
    std::optional<WindowHandle> FindTitledWindow(const std::string& title) override;
    void BringToFront(WindowHandle window) override;
    HandOverStatus HandOver(const std::string& address, const std::string& payload) override;
    StartResult Start(const std::filesystem::path& executable, const std::string& link) override;

private:
    // The display connection, opened on first use; null when there is no display.
    _XDisplay* Connection();

    _XDisplay* display_ = nullptr;
    bool displayTried_ = false;
    void (*previousErrorHandler_)() = nullptr;  // restored on close
};

}  // namespace urlforwarder
