#pragma once
// The endpoint's readiness watchers: a few threads wait together on one epoll set for the
// listening socket and every connection, and tell their owners when bytes (or a new connection)
// are waiting, or when a socket that was full takes bytes again. The thread that takes an event
// runs its owner's callback, so a request can be read, routed and answered without changing
// threads. A socket is watched for reading and for writing only
// while armed for it, and each arming lasts for one event, so its owner reads and writes at its
// own pace and is never told twice about the same readiness. Held through std::shared_ptr by the
// server and every peer; `shutDown` ends the thread, the last holder frees the rest.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tl {

class MCPPoller : public std::enable_shared_from_this<MCPPoller> {
public:
    // Readiness bits, as armed and as reported.
    static constexpr uint32_t kReadable = 1;
    static constexpr uint32_t kWritable = 2;

    static std::shared_ptr<MCPPoller> make();
    ~MCPPoller();

    // Watches fd (disarmed until `arm`); `onReady` runs on a watcher thread with the readiness
    // that came (an error or hang-up counts as both) and may do short work that never waits.
    // Returns the watch's id; 0 when the socket cannot be watched.
    uint64_t add(int fd, std::function<void(uint32_t readiness)> onReady);

    // Reports the next readiness of the kinds asked for, once each.
    bool arm(uint64_t id, uint32_t readiness = kReadable);

    // Stops watching; call before closing the socket. An event already taken may still be
    // delivered once afterwards.
    void remove(uint64_t id);

    // Ends the watcher threads; further calls do nothing.
    void shutDown();

private:
    MCPPoller() = default;
    void run();

    int epoll_ = -1;
    int wake_ = -1;  // eventfd that ends the wait
    std::mutex lock_;
    struct Watch {
        int fd = -1;
        uint32_t armed = 0;  // readiness bits waited for
        std::shared_ptr<std::function<void(uint32_t)>> onReady;
    };
    bool modify(const Watch& watch, uint64_t id);  // under lock_
    std::unordered_map<uint64_t, Watch> watches_;
    uint64_t nextId_ = 1;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tl
