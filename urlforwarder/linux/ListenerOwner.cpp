/*
 * Works out which user owns the listener behind an address and port, using the text of the
 * kernel's socket tables. ListenerIsOwn reads both tables and passes them with the effective uid
 * to ListenerBelongsTo, which takes plain text and so does not depend on the running system.
 * There, listeners turns table lines into records, and the address is brought into the same word
 * form so that the two can be compared directly.
 */
#include "urlforwarder/linux/ListenerOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace urlforwarder {
namespace {

constexpr std::string_view listenState = "0A";

// An address as the tables print it: 32-bit words in the machine's byte order.
using Words = std::array<std::uint32_t, 4>;

struct Listener {
    Words address{};
    std::uint16_t port = 0;
    uid_t uid = 0;
};

// Accepts one to eight digits, so the value fits 32 bits. "1388" goes through 1, 19 and 312 to
// 5000.
bool parseHex(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// "0100007F:1388" (IPv4, one word) or 32 hex digits and a port (IPv6, four words).
bool parseEndpoint(std::string_view text, bool v6, Words& address, std::uint16_t& port) {
    std::size_t colon = text.find(':');
    std::size_t words = v6 ? 4 : 1;
    // Also rejects text without a colon, since npos matches neither 8 nor 32.
    if (colon != words * 8) return false;
    address = {};
    for (std::size_t i = 0; i < words; ++i) {
        if (!parseHex(text.substr(i * 8, 8), address[i])) return false;
    }
    std::uint32_t portValue = 0;
    if (!parseHex(text.substr(colon + 1), portValue) || portValue > 0xFFFF) return false;
    port = static_cast<std::uint16_t>(portValue);
    return true;
}

std::vector<Listener> listeners(std::string_view table, bool v6) {
    std::vector<Listener> found;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        // The uid is the eighth column, so the seven before it are read just to get there. A line
        // that is too short or malformed is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        Listener listener;
        if (state != listenState || !parseEndpoint(local, v6, listener.address, listener.port)) continue;
        listener.uid = static_cast<uid_t>(uid);
        found.push_back(listener);
    }
    return found;
}

Words wordsOf(const void* bytes, std::size_t size) {
    Words words{};
    std::memcpy(words.data(), bytes, size);
    return words;
}

// A file that cannot be opened gives an empty string, which then counts as a table without
// listeners.
std::string readFile(const char* name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool ListenerBelongsTo(std::string_view tcpTable, std::string_view tcp6Table, const std::string& address,
                       std::uint16_t port, uid_t uid) {
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) != 1) return false;
    in6_addr mapped{};
    if (::inet_pton(AF_INET6, ("::ffff:" + address).c_str(), &mapped) != 1) return false;
    const Words exact4 = wordsOf(&v4, sizeof v4), exact6 = wordsOf(&mapped, sizeof mapped), any{};

    std::vector<Listener> exact, wildcard;
    for (const Listener& l : listeners(tcpTable, false)) {
        if (l.port != port) continue;
        if (l.address == exact4) exact.push_back(l);
        if (l.address == any) wildcard.push_back(l);
    }
    for (const Listener& l : listeners(tcp6Table, true)) {
        if (l.port != port) continue;
        if (l.address == exact6) exact.push_back(l);
        if (l.address == any) wildcard.push_back(l);  // may take IPv4 connections too
    }
    // Wildcard listeners matter only when none is bound to the exact address. Example: with an
    // exact listener of uid 1000 and a wildcard one of uid 1001, the answer is true for 1000 and
    // false for 1001.
    const std::vector<Listener>& takers = exact.empty() ? wildcard : exact;
    if (takers.empty()) return false;
    for (const Listener& l : takers) {
        if (l.uid != uid) return false;
    }
    return true;
}

bool ListenerIsOwn(const std::string& address, std::uint16_t port) {
    return ListenerBelongsTo(readFile("/proc/net/tcp"), readFile("/proc/net/tcp6"), address, port, ::geteuid());
}

}  // namespace urlforwarder
