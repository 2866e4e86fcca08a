#pragma once
// The endpoint's readiness watchers: a few threads, each waiting on an epoll set of its own, watch
// the listening socket and every connection, and tell their owners when bytes (or a new
// connection) are waiting, or when a socket that was full takes bytes again. Sockets are dealt to
// the threads in turn, and the thread that sees an event runs its owner's callback, so a request
// can be read, routed and answered without changing threads, and the threads share no lock on
// the way. A socket is watched for reading and for writing only while armed for it, and each
// arming lasts for one event, so its owner reads and writes at its own pace and is never told
// twice about the same readiness. Held through std::shared_ptr by the server and every peer;
// `shutDown` ends the threads, the last holder frees the rest.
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
    struct Watch {
        int fd = -1;
        uint32_t armed = 0;  // readiness bits waited for
        std::shared_ptr<std::function<void(uint32_t)>> onReady;
    };
    // One thread, its epoll set and the watches dealt to it.
    struct Loop {
        int epoll = -1;
        int wake = -1;  // eventfd that ends the wait
        std::mutex lock;  // guards watches and stopped
        std::unordered_map<uint64_t, Watch> watches;
        bool stopped = false;
        std::thread thread;
    };

    MCPPoller() = default;
    Loop& loopOf(uint64_t id) { return *loops_[id % loops_.size()]; }
    static bool modify(Loop& loop, const Watch& watch, uint64_t id);  // under the loop's lock
    static void run(Loop& loop);

    std::vector<std::unique_ptr<Loop>> loops_;
    std::mutex idLock_;
    uint64_t nextId_ = 1;
};

}  // namespace tl
