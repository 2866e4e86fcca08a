#pragma once
// Which user account owns the other end of a loopback TCP connection, or a listening socket: the
// one lookup behind the MCP server's check of every accepted connection and the stdio bridge's
// check of the endpoint it forwards to. Reads the kernel's socket table through sock_diag netlink,
// else /proc/net/tcp and /proc/net/tcp6; when that finds nothing (or cannot be read), the sockets
// of this user's own processes are looked at, so a hit there is this user. Nothing is logged or
// thrown; no shared state, so any thread may call it concurrently.
#include <cstdint>
#include <functional>
#include <string_view>

namespace tl {

constexpr int64_t kSocketOwnerNotFound = -1;
constexpr int64_t kSocketTableUnreadable = -2;

// The uid of the process that owns the TCP connection from 127.0.0.1:peerPort to
// 127.0.0.1:serverPort (IPv4, or IPv4-mapped IPv6; the IPv6 loopback ::1 does not count); -1 when
// no such connection is found, -2 when the socket table cannot be read and no process of this
// user holds the connection.
int64_t localPeerUserID(uint16_t peerPort, uint16_t serverPort);

// The uid of the process with a TCP socket listening on `port`, bound to 127.0.0.1 or to any
// address (IPv4, or the IPv6 any address and the mapped forms of those two); -1 when nothing
// listens there, -2 when the table cannot be read and no process of this user listens there.
int64_t localListenerUserID(uint16_t port);

// The process scan, the slow path: whether a process of this user (this process included) holds
// the connection from loopback:localPort to loopback:remotePort, or a listener on `port`. Other
// processes' sockets are examined through pidfd_getfd, so one the kernel does not let this
// process inspect is passed over.
bool userProcessHoldsConnection(uint16_t localPort, uint16_t remotePort);
bool userProcessHoldsListener(uint16_t port);

// How the two searches combine: the table's owner when it found one; otherwise this process's
// user when the process scan finds the socket; otherwise the table's negative result.
int64_t ownerAfterProcessScan(int64_t tableResult, const std::function<bool()>& processScanFinds);

// The same lookups over the /proc/net tables only (the fallback when netlink is refused).
int64_t localPeerUserIDFromTables(uint16_t peerPort, uint16_t serverPort);
int64_t localListenerUserIDFromTables(uint16_t port);

// One /proc/net/tcp (v6 = false) or /proc/net/tcp6 (v6 = true) table's text: the uid column of
// the connection whose local end is loopback:localPort and whose remote end is
// loopback:remotePort, or -1.
int64_t connectionOwnerInTable(std::string_view table, bool v6, uint16_t localPort, uint16_t remotePort);

// The uid of a listening socket on `port` bound to loopback or to any address in such a table, or -1.
int64_t listenerOwnerInTable(std::string_view table, bool v6, uint16_t port);

}  // namespace tl
