#pragma once
// Which user account owns the other end of a loopback TCP connection, or a listening socket: the
// MCP endpoint serves only processes of its own account. Reads the kernel's socket table through
// sock_diag netlink, else /proc/net/tcp and /proc/net/tcp6. No side effects; any thread.
#include <cstdint>
#include <string_view>

namespace tl {

constexpr int64_t kSocketOwnerNotFound = -1;
constexpr int64_t kSocketTableUnreadable = -2;

// The uid of the process that owns the TCP connection from 127.0.0.1:peerPort to
// 127.0.0.1:serverPort (IPv4, or IPv4-mapped IPv6); -1 when no such connection is listed, -2
// when the socket table cannot be read.
int64_t localPeerUserID(uint16_t peerPort, uint16_t serverPort);

// The uid of the process with a TCP socket listening on `port`, bound to 127.0.0.1 or to any
// address; -1 when nothing listens there, -2 when the table cannot be read.
int64_t listeningUserID(uint16_t port);

// The same lookups over the /proc/net tables only (the fallback when netlink is refused).
int64_t localPeerUserIDFromTables(uint16_t peerPort, uint16_t serverPort);
int64_t listeningUserIDFromTables(uint16_t port);

// One /proc/net/tcp (v6 = false) or /proc/net/tcp6 (v6 = true) table's text: the uid column of
// the connection whose local end is loopback:localPort and whose remote end is
// loopback:remotePort, or -1.
int64_t connectionOwnerInTable(std::string_view table, bool v6, uint16_t localPort, uint16_t remotePort);

// The uid of a listening socket on `port` bound to loopback or to any address in such a table, or -1.
int64_t listenerOwnerInTable(std::string_view table, bool v6, uint16_t port);

}  // namespace tl
