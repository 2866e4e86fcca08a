#pragma once
// The endpoint's readiness watcher: one thread waits on epoll for the listening socket and every
// connection, and tells their owners when bytes (or a new connection) are waiting. A socket is
// watched only while armed, and arming lasts for one event, so its owner reads at its own pace
// and is never told twice about the same bytes. Held through std::shared_ptr by the server and
// every peer; `shutDown` ends the thread, the last holder frees the rest.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tl {

class MCPPoller : public std::enable_shared_from_this<MCPPoller> {
public:
    static std::shared_ptr<MCPPoller> make();
    ~MCPPoller();

    // Watches fd (disarmed until `arm`); `onReady` runs on the watcher thread and must only hand
    // work elsewhere. Returns the watch's id; 0 when the socket cannot be watched.
    uint64_t add(int fd, std::function<void()> onReady);

    // Reports the next readiness of the watch once.
    bool arm(uint64_t id);

    // Stops watching; call before closing the socket. An event already taken may still be
    // delivered once afterwards.
    void remove(uint64_t id);

    // Ends the watcher thread; further calls do nothing.
    void shutDown();

private:
    MCPPoller() = default;
    void run();

    int epoll_ = -1;
    int wake_ = -1;  // eventfd that ends the wait
    std::mutex lock_;
    std::unordered_map<uint64_t, std::pair<int, std::shared_ptr<std::function<void()>>>> watches_;
    uint64_t nextId_ = 1;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace tl
