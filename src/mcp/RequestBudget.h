#pragma once
// The bytes that large requests may hold in memory at once, across every connection of the
// endpoint. A connection whose request head announces a large body reserves the whole request
// before the body is read and gives it back once the request has been routed and its body
// decoded and let go (or the connection closes). A request that does not fit waits, unread, until others give bytes back, so parallel
// uploads cannot take the process to gigabytes. Small requests are never charged: everyday
// traffic never waits on it. Any thread; the count is under its own lock.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tl {

class RequestBudget {
public:
    // Requests up to this size (head and body, bytes) are not counted.
    static constexpr size_t kUnchargedBytes = 1 << 20;

    explicit RequestBudget(size_t bytes) : capacity_(bytes) {}

    // True when `bytes` fit beside what is held already; they are then held until `release`.
    bool tryReserve(size_t bytes);
    // Gives bytes back and calls every waiter (outside the lock), once.
    void release(size_t bytes);
    size_t held() const;

    // Calls `retry` once after the next release; it must only hand work elsewhere.
    void waitForRoom(std::function<void()> retry);

    // Hands memory that large requests left free back to the system; call it once such a
    // request's buffers are gone.
    static void returnFreedMemory();

    // Blocks of 4 MiB and more are given their own mapping, returned to the system when freed.
    // Without this the allocator learns from the first large body freed to keep blocks up to
    // 32 MiB in its per-thread heaps, and trims those heaps only past 64 MiB of free space, so a
    // few large requests leave hundreds of megabytes resident that nothing uses. Process-wide;
    // called once when the server is made.
    static void keepLargeBlocksOutOfTheHeaps();

private:
    const size_t capacity_;
    mutable std::mutex lock_;
    size_t held_ = 0;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace tl
