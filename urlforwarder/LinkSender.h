#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace urlforwarder {

constexpr std::uint16_t HandOverPort = 5000;
// Connect and send give up after this long instead of waiting as long as the system lets them.
constexpr int HandOverTimeoutMs = 5000;

enum class HandOverStatus {
    Sent,
    StartupFailed,
    SocketFailed,
    InvalidAddress,
    ConnectFailed,
    ForeignListener,
    SendFailed,
};

// Answers whether the listener that accepted the connection may receive the link.
using ListenerCheck = std::function<bool()>;

// Connects to address:port over IPv4 TCP, sends every byte of the payload (nothing when it is
// empty), half-closes and closes. Nothing is read back. A check that answers false closes the
// connection before anything is sent.
HandOverStatus SendLink(const std::string& address, std::uint16_t port, std::string_view payload,
                        const ListenerCheck& listenerIsTrusted);

}  // namespace urlforwarder
