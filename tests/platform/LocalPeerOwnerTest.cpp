#include "platform/LocalPeerOwner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/PausedChild.h"

using namespace tl;

namespace {

uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1, a client connected to it and the accepted end.
struct LoopbackPair {
    int listener = -1, client = -1, accepted = -1;
    LoopbackPair() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 4);
        address.sin_port = htons(localPort(listener));
        client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        accepted = accept(listener, nullptr, nullptr);
    }
    ~LoopbackPair() {
        for (int fd : {accepted, client, listener}) close(fd);
    }
};

// A port nothing listens on: one the kernel just handed out and took back.
uint16_t unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const uint16_t port = localPort(fd);
    close(fd);
    return port;
}

}  // namespace

TEST(LocalPeerOwner, FindsThisProcessAsTheOwnerOfItsOwnConnection) {
    LoopbackPair pair;
    ASSERT_GE(pair.accepted, 0);
    const uint16_t serverPort = localPort(pair.listener);
    const uint16_t clientPort = localPort(pair.client);
    const auto me = static_cast<int64_t>(geteuid());

    EXPECT_EQ(localPeerUserID(clientPort, serverPort), me);
    EXPECT_EQ(localPeerUserIDFromTables(clientPort, serverPort), me);
    const uint16_t nobody = unusedPort();
    EXPECT_EQ(localPeerUserID(nobody, serverPort), kSocketOwnerNotFound);
    EXPECT_EQ(localPeerUserIDFromTables(nobody, serverPort), kSocketOwnerNotFound);

    EXPECT_EQ(localListenerUserID(serverPort), me);
    EXPECT_EQ(localListenerUserIDFromTables(serverPort), me);
    EXPECT_EQ(localListenerUserID(nobody), kSocketOwnerNotFound);
}

TEST(LocalPeerOwner, ReadsTheOwnerOfAnotherAccountFromTheSocketTable) {
    // 127.0.0.1:50000 -> 127.0.0.1:52731 owned by uid 4242, beside rows that must not match: the
    // same ports from another address, and the server's listening socket.
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:CDFB 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
        "   1: 0200007F:C350 0100007F:CDFB 01 00000000:00000000 00:00000000 00000000  7777        0 2 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:C350 0100007F:CDFB 01 00000000:00000000 00:00000000 00000000  4242        0 3 1 0 20 4 30 10 -1\n"
        "   3: garbage line\n";
    EXPECT_EQ(connectionOwnerInTable(tcp, false, 50000, 52731), 4242);
    EXPECT_EQ(connectionOwnerInTable(tcp, false, 50001, 52731), kSocketOwnerNotFound);
    EXPECT_EQ(listenerOwnerInTable(tcp, false, 52731), 1000);
    EXPECT_EQ(listenerOwnerInTable(tcp, false, 50000), kSocketOwnerNotFound);

    // An IPv6 socket talking to the IPv4 endpoint through a mapped address.
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:CDFB 01 00000000:00000000 "
        "00:00000000 00000000  4243        0 4 1 0 20 4 30 10 -1\n"
        "   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  4244        0 5 1 0 100 0 0 10 0\n";
    EXPECT_EQ(connectionOwnerInTable(tcp6, true, 50000, 52731), 4243);
    EXPECT_EQ(listenerOwnerInTable(tcp6, true, 8080), 4244);
}

TEST(LocalPeerOwner, TheProcessScanStandsInOnlyWhenTheTableFindsNothing) {
    const auto me = static_cast<int64_t>(geteuid());
    struct Case {
        const char* name;
        int64_t table;
        bool scanFinds;
        int64_t owner;
        bool scanned;
    };
    const Case cases[] = {
        {"another account's connection in the table", 4242, true, 4242, false},
        {"not in the table, held by this user", kSocketOwnerNotFound, true, me, true},
        {"not in the table, nor held by this user", kSocketOwnerNotFound, false, kSocketOwnerNotFound, true},
        {"table unreadable, held by this user", kSocketTableUnreadable, true, me, true},
        {"table unreadable, not held by this user", kSocketTableUnreadable, false, kSocketTableUnreadable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool scanned = false;
        EXPECT_EQ(ownerAfterProcessScan(c.table, [&] { return scanned = true, c.scanFinds; }), c.owner);
        EXPECT_EQ(scanned, c.scanned);
    }
}

TEST(LocalPeerOwner, TheProcessScanFindsTheSocketsOfThisUsersProcesses) {
    LoopbackPair pair;
    ASSERT_GE(pair.accepted, 0);
    const uint16_t serverPort = localPort(pair.listener);
    const uint16_t clientPort = localPort(pair.client);
    EXPECT_TRUE(userProcessHoldsConnection(clientPort, serverPort));
    EXPECT_TRUE(userProcessHoldsListener(serverPort));
    const uint16_t nobody = unusedPort();
    EXPECT_FALSE(userProcessHoldsConnection(nobody, serverPort));
    EXPECT_FALSE(userProcessHoldsListener(nobody));
    EXPECT_FALSE(userProcessHoldsListener(clientPort));  // a connection is no listener

    // A listener on any address held only by another process of this user (a child here).
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const uint16_t childPort = localPort(listener);
    test::PausedChild child([](const test::PausedChild::Pause& pause) { pause(); });
    close(listener);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0));
    const int probe = pidfd < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, 0, 0));
    if (pidfd >= 0) close(pidfd);
    if (probe < 0) GTEST_SKIP() << "this kernel does not let a process look at its child's descriptors";
    close(probe);
    EXPECT_TRUE(userProcessHoldsListener(childPort));
    EXPECT_EQ(localListenerUserID(childPort), static_cast<int64_t>(geteuid()));
}

TEST(LocalPeerOwner, APeerOverTheIPv6LoopbackIsNotLocal) {
    const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0)
        GTEST_SKIP() << "no IPv6 here";
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t serverPort = ntohs(address.sin6_port);
    address.sin6_addr = in6addr_loopback;
    const int client = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(listener);
        GTEST_SKIP() << "the IPv6 loopback is not reachable here";
    }
    const int accepted = accept(listener, nullptr, nullptr);
    sockaddr_in6 clientAddress{};
    length = sizeof clientAddress;
    getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length);
    const uint16_t clientPort = ntohs(clientAddress.sin6_port);

    EXPECT_EQ(localPeerUserID(clientPort, serverPort), kSocketOwnerNotFound);
    EXPECT_FALSE(userProcessHoldsConnection(clientPort, serverPort));
    // The listener on the IPv6 any address does count.
    EXPECT_EQ(localListenerUserID(serverPort), static_cast<int64_t>(geteuid()));
    for (int fd : {accepted, client, listener}) close(fd);
}
