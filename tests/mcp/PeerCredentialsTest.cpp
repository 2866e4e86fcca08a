#include "mcp/PeerCredentials.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

TEST(PeerCredentials, FindsThisProcessAsTheOwnerOfItsOwnConnection) {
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

    EXPECT_EQ(listeningUserID(serverPort), me);
    EXPECT_EQ(listeningUserIDFromTables(serverPort), me);
    EXPECT_EQ(listeningUserID(nobody), kSocketOwnerNotFound);
}

TEST(PeerCredentials, ReadsTheOwnerOfAnotherAccountFromTheSocketTable) {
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
