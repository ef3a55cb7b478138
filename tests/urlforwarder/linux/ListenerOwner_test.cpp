#include "urlforwarder/linux/ListenerOwner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace urlforwarder;

TEST(ListenerOwner, JudgesTheListenerThatTakesTheConnection) {
    const std::string tcpHeading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // State 0A marks a listening socket and 01 an established connection.
    auto row = [](const std::string& local, const std::string& state, int uid) {
        return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
               std::to_string(uid) + "        0 1 1 0000000000000000 100 0 0 10 0\n";
    };
    // 127.0.0.55 as the table prints it on this machine; the port is 5000 (hex 1388).
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.55", &a);
    char hex[9];
    // The address is kept in network byte order but printed as a native integer, so a
    // little-endian machine gives 3700007F.
    std::snprintf(hex, sizeof hex, "%08X", a.s_addr);
    const std::string exact = std::string(hex) + ":1388", any = "00000000:1388";
    in6_addr m{};
    inet_pton(AF_INET6, "::ffff:127.0.0.55", &m);
    std::string mapped;
    // IPv6 addresses are printed as four native 32-bit words, hence the conversion word by word.
    // The last word equals the IPv4 address, so `hex` still holds the right text for the "other
    // port" case below.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(&m) + 4 * i, 4);
        std::snprintf(hex, sizeof hex, "%08X", word);
        mapped += hex;
    }
    const std::string any6 = std::string(32, '0') + ":1388";

    struct Case { std::string tcp, tcp6; bool own; const char* what; };
    for (const Case& c : {
             Case{row(exact, "0A", 1000), "", true, "own exact listener"},
             Case{row(exact, "0A", 1001), "", false, "foreign exact listener"},
             Case{row(exact, "0A", 1000) + row(any, "0A", 1001), "", true, "exact wins over a foreign wildcard"},
             Case{row(any, "0A", 1001), "", false, "foreign wildcard"},
             Case{"", row(any6, "0A", 1001), false, "foreign IPv6 wildcard"},
             Case{"", row(mapped + ":1388", "0A", 1001), false, "foreign mapped exact listener"},
             Case{row(any, "0A", 1000), row(any6, "0A", 1001), false, "one foreign candidate among wildcards"},
             Case{row(exact, "01", 1000), "", false, "no listener, only a connection"},
             Case{row(std::string(hex) + ":1389", "0A", 1000), "", false, "other port"},
             Case{"", "", false, "nothing"}}) {
        EXPECT_EQ(ListenerBelongsTo(tcpHeading + c.tcp, tcpHeading + c.tcp6, "127.0.0.55", 5000, 1000), c.own)
            << c.what;
    }
}
