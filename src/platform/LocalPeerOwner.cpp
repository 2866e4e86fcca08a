#include "platform/LocalPeerOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIO.h"

namespace tl {
namespace {

constexpr uint32_t kLoopbackV4 = 0x7F000001;  // 127.0.0.1 in host order

// ---- sock_diag netlink ----

// What a netlink exchange gave: the uid found, a definitive "no such socket", or nothing usable
// (the caller then reads the /proc tables).
struct DiagAnswer {
    enum Kind { found, notFound, unusable } kind = unusable;
    int64_t uid = kSocketOwnerNotFound;
};

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        if (fd_ >= 0) {
            timeval timeout{2, 0};  // a kernel that never answers must not hold the server
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

bool sendRequest(int fd, const DiagRequest& request) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                                      sizeof kernel);
        if (sent == static_cast<ssize_t>(sizeof request)) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

// Reads reply datagrams and hands every inet_diag message to `visit` until the dump is done (or,
// for a single lookup, the first answer). Returns the negative errno of an error reply, 0 when
// the exchange ended normally, 1 when the socket failed.
int readReplies(int fd, uint32_t sequence, bool dump, const std::function<bool(const inet_diag_msg&)>& visit) {
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 1;
        size_t left = static_cast<size_t>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence) continue;
            if (message->nlmsg_type == NLMSG_DONE) return 0;
            if (message->nlmsg_type == NLMSG_ERROR) {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return 1;
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error == 0 ? 0 : error->error;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return 1;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            if (!visit(*diag) || !dump) return 0;
        }
    }
}

DiagRequest makeRequest(uint8_t family, uint32_t states, uint16_t flags, uint32_t sequence) {
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = flags;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = states;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

DiagAnswer diagConnectionOwner(uint16_t peerPort, uint16_t serverPort) {
    NetlinkSocket socket;
    if (socket.fd() < 0) return {};
    // An exact lookup: the client's socket seen from its own side (local = the peer port). The
    // kernel finds IPv4-mapped IPv6 sockets through the same IPv4 lookup.
    DiagRequest request = makeRequest(AF_INET, ~0u, NLM_F_REQUEST, 1);
    request.body.id.idiag_sport = htons(peerPort);
    request.body.id.idiag_dport = htons(serverPort);
    request.body.id.idiag_src[0] = htonl(kLoopbackV4);
    request.body.id.idiag_dst[0] = htonl(kLoopbackV4);
    if (!sendRequest(socket.fd(), request)) return {};
    DiagAnswer answer;
    const int status = readReplies(socket.fd(), 1, false, [&](const inet_diag_msg& diag) {
        // A listener on the peer port would also match an exact lookup; only the connection counts.
        if (diag.idiag_state != TCP_LISTEN && diag.id.idiag_sport == htons(peerPort) &&
            diag.id.idiag_dport == htons(serverPort)) {
            answer = {DiagAnswer::found, static_cast<int64_t>(diag.idiag_uid)};
        } else {
            answer = {DiagAnswer::notFound, kSocketOwnerNotFound};
        }
        return false;
    });
    if (status == -ENOENT) return {DiagAnswer::notFound, kSocketOwnerNotFound};
    if (status != 0) return {};
    return answer;
}

bool isAnyOrLoopbackV4(uint32_t networkOrder) {
    return networkOrder == htonl(INADDR_ANY) || networkOrder == htonl(kLoopbackV4);
}

// ::, ::ffff:0.0.0.0 or ::ffff:127.0.0.1, each word as the kernel stores it.
bool isAnyOrLoopbackV6(const uint32_t words[4]) {
    if (words[0] != 0 || words[1] != 0) return false;
    if (words[2] == 0) return words[3] == 0;
    return words[2] == htonl(0x0000FFFF) && isAnyOrLoopbackV4(words[3]);
}

DiagAnswer diagListenerOwner(uint16_t port) {
    NetlinkSocket socket;
    if (socket.fd() < 0) return {};
    DiagAnswer answer{DiagAnswer::notFound, kSocketOwnerNotFound};
    uint32_t sequence = 1;
    for (uint8_t family : {uint8_t(AF_INET), uint8_t(AF_INET6)}) {
        const DiagRequest request = makeRequest(family, 1u << TCP_LISTEN, NLM_F_REQUEST | NLM_F_DUMP, sequence);
        if (!sendRequest(socket.fd(), request)) return {};
        const int status = readReplies(socket.fd(), sequence, true, [&](const inet_diag_msg& diag) {
            if (answer.kind != DiagAnswer::found && diag.id.idiag_sport == htons(port)) {
                const bool bound = diag.idiag_family == AF_INET ? isAnyOrLoopbackV4(diag.id.idiag_src[0])
                                                                : isAnyOrLoopbackV6(diag.id.idiag_src);
                if (bound) answer = {DiagAnswer::found, static_cast<int64_t>(diag.idiag_uid)};
            }
            return true;  // read the dump to its end so the next request starts clean
        });
        if (status != 0) return {};
        if (answer.kind == DiagAnswer::found) return answer;
        ++sequence;
    }
    return answer;
}

// ---- /proc/net/tcp and /proc/net/tcp6 ----

struct TableRow {
    uint32_t local[4] = {};
    uint16_t localPort = 0;
    uint32_t remote[4] = {};
    uint16_t remotePort = 0;
    unsigned state = 0;
    int64_t uid = -1;
};

template <class T>
bool parseHex(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (v4) or 32 hex digits and a port (v6); each 32-bit word printed as the kernel
// holds it in memory.
bool parseEndpoint(std::string_view text, bool v6, uint32_t words[4], uint16_t& port) {
    const size_t colon = text.find(':');
    const size_t digits = v6 ? 32 : 8;
    if (colon != digits) return false;
    for (size_t i = 0; i < digits / 8; ++i) {
        uint32_t word = 0;
        if (!parseHex(text.substr(i * 8, 8), word)) return false;
        // The text is the word's value in host order; the address bytes are its memory.
        words[i] = word;
    }
    return parseHex(text.substr(colon + 1), port);
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Calls `visit` for every well-formed row after the header line.
void eachRow(std::string_view table, bool v6, const std::function<void(const TableRow&)>& visit) {
    bool header = true;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        const std::string_view line = table.substr(start, end - start);
        start = end + 1;
        if (header) {
            header = false;
            continue;
        }
        const auto columns = fields(line);
        if (columns.size() < 8) continue;
        TableRow row;
        if (!parseEndpoint(columns[1], v6, row.local, row.localPort)) continue;
        if (!parseEndpoint(columns[2], v6, row.remote, row.remotePort)) continue;
        if (!parseHex(columns[3], row.state)) continue;
        uint32_t uid = 0;
        const auto [end2, error] = std::from_chars(columns[7].data(), columns[7].data() + columns[7].size(), uid);
        if (error != std::errc() || end2 != columns[7].data() + columns[7].size()) continue;
        row.uid = uid;
        visit(row);
    }
}

bool isLoopbackV4(uint32_t word) { return word == htonl(kLoopbackV4); }
bool isLoopbackMapped(const uint32_t words[4]) {
    return words[0] == 0 && words[1] == 0 && words[2] == htonl(0x0000FFFF) && isLoopbackV4(words[3]);
}
bool isLoopback(const uint32_t words[4], bool v6) { return v6 ? isLoopbackMapped(words) : isLoopbackV4(words[0]); }

constexpr unsigned kListenState = 0x0A;

std::optional<std::string> readTable(const char* path) { return readWholeFile(path, 64ull << 20); }

int64_t fromTables(const std::function<int64_t(std::string_view, bool)>& lookUp) {
    bool readAny = false;
    for (bool v6 : {false, true}) {
        const auto table = readTable(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        if (!table) continue;
        readAny = true;
        const int64_t owner = lookUp(*table, v6);
        if (owner >= 0) return owner;
    }
    return readAny ? kSocketOwnerNotFound : kSocketTableUnreadable;
}

}  // namespace

int64_t connectionOwnerInTable(std::string_view table, bool v6, uint16_t localPort, uint16_t remotePort) {
    int64_t owner = kSocketOwnerNotFound;
    eachRow(table, v6, [&](const TableRow& row) {
        if (owner >= 0 || row.state == kListenState) return;
        if (row.localPort == localPort && row.remotePort == remotePort && isLoopback(row.local, v6) &&
            isLoopback(row.remote, v6))
            owner = row.uid;
    });
    return owner;
}

int64_t listenerOwnerInTable(std::string_view table, bool v6, uint16_t port) {
    int64_t owner = kSocketOwnerNotFound;
    eachRow(table, v6, [&](const TableRow& row) {
        if (owner >= 0 || row.state != kListenState || row.localPort != port) return;
        if (v6 ? isAnyOrLoopbackV6(row.local) : isAnyOrLoopbackV4(row.local[0])) owner = row.uid;
    });
    return owner;
}

int64_t localPeerUserIDFromTables(uint16_t peerPort, uint16_t serverPort) {
    return fromTables([&](std::string_view table, bool v6) {
        return connectionOwnerInTable(table, v6, peerPort, serverPort);
    });
}

int64_t localListenerUserIDFromTables(uint16_t port) {
    return fromTables([&](std::string_view table, bool v6) { return listenerOwnerInTable(table, v6, port); });
}

namespace {

// ---- the process scan ----

struct SocketQuery {
    bool listener = false;
    uint16_t port = 0;        // the socket's own port
    uint16_t remotePort = 0;  // connection mode: the other end's port
};

bool isLoopbackAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return isLoopbackV4(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    if (address.ss_family == AF_INET6) {
        uint32_t words[4];
        std::memcpy(words, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, sizeof words);
        return isLoopbackMapped(words);
    }
    return false;
}

bool isListenerAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return isAnyOrLoopbackV4(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    uint32_t words[4];
    std::memcpy(words, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, sizeof words);
    return isAnyOrLoopbackV6(words);
}

uint16_t portOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

int socketOption(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

bool socketMatches(int fd, const SocketQuery& query) {
    if (socketOption(fd, SO_TYPE) != SOCK_STREAM || socketOption(fd, SO_PROTOCOL) != IPPROTO_TCP) return false;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    if (local.ss_family != AF_INET && local.ss_family != AF_INET6) return false;
    if (portOf(local) != query.port) return false;
    if (query.listener) return socketOption(fd, SO_ACCEPTCONN) == 1 && isListenerAddress(local);
    sockaddr_storage remote{};
    length = sizeof remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0) return false;
    return portOf(remote) == query.remotePort && isLoopbackAddress(local) && isLoopbackAddress(remote);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether one of the process's socket descriptors matches; this process's own are asked directly,
// another's through a duplicate taken with pidfd_getfd.
bool processHolds(pid_t pid, const SocketQuery& query) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (!descriptors) return false;
    const bool self = pid == ::getpid();
    std::optional<Descriptor> process;
    bool found = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        int number = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (error != std::errc() || end != name.data() + name.size()) continue;
        char target[64] = {};
        const ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target - 1);
        if (length <= 0 || std::string_view(target, static_cast<size_t>(length)).rfind("socket:", 0) != 0) continue;
        if (self) {
            found = socketMatches(number, query);
        } else {
            if (!process) process.emplace(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
            if (process->get() < 0) break;
            const Descriptor copy(static_cast<int>(::syscall(SYS_pidfd_getfd, process->get(), number, 0)));
            if (copy.get() < 0) {
                if (errno == EPERM) break;  // not ours to inspect: none of its descriptors will be
                continue;
            }
            found = socketMatches(copy.get(), query);
        }
        if (found) break;
    }
    ::closedir(descriptors);
    return found;
}

bool userProcessHolds(const SocketQuery& query) {
    DIR* processes = ::opendir("/proc");
    if (!processes) return false;
    const uid_t me = ::geteuid();
    bool found = false;
    while (const dirent* entry = ::readdir(processes)) {
        pid_t pid = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        struct stat info {};
        if (::fstatat(::dirfd(processes), entry->d_name, &info, 0) != 0 || info.st_uid != me) continue;
        if (processHolds(pid, query)) {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

}  // namespace

bool userProcessHoldsConnection(uint16_t localPort, uint16_t remotePort) {
    return userProcessHolds({false, localPort, remotePort});
}

bool userProcessHoldsListener(uint16_t port) { return userProcessHolds({true, port, 0}); }

int64_t ownerAfterProcessScan(int64_t tableResult, const std::function<bool()>& processScanFinds) {
    if (tableResult >= 0) return tableResult;
    return processScanFinds() ? static_cast<int64_t>(::geteuid()) : tableResult;
}

int64_t localPeerUserID(uint16_t peerPort, uint16_t serverPort) {
    const DiagAnswer answer = diagConnectionOwner(peerPort, serverPort);
    const int64_t table = answer.kind != DiagAnswer::unusable ? answer.uid : localPeerUserIDFromTables(peerPort, serverPort);
    return ownerAfterProcessScan(table, [&] { return userProcessHoldsConnection(peerPort, serverPort); });
}

int64_t localListenerUserID(uint16_t port) {
    const DiagAnswer answer = diagListenerOwner(port);
    const int64_t table = answer.kind != DiagAnswer::unusable ? answer.uid : localListenerUserIDFromTables(port);
    return ownerAfterProcessScan(table, [&] { return userProcessHoldsListener(port); });
}

}  // namespace tl
