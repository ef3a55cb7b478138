#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace urlforwarder {

// Decides from the kernel's TCP socket tables (the text of /proc/net/tcp and /proc/net/tcp6)
// whether the listener that takes connections to address:port belongs to `uid`. Listeners
// bound to the address itself take precedence over wildcard ones; when several could take the
// connection, all must belong to `uid`. No listener at all answers false.
bool ListenerBelongsTo(std::string_view tcpTable, std::string_view tcp6Table, const std::string& address,
                       std::uint16_t port, uid_t uid);

// The same for this process's tables and effective user.
bool ListenerIsOwn(const std::string& address, std::uint16_t port);

}  // namespace urlforwarder
