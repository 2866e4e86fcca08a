#pragma once
// The bytes that large requests may hold in memory at once, across every connection of the
// endpoint. A connection whose request head announces a large body reserves the whole request
// before the body is read and gives it back once the request has been routed (or the connection
// closes); a reservation beyond the budget is refused, so a few parallel uploads cannot take the
// process to gigabytes. Small requests are never charged: everyday traffic never waits on it.
// Any thread; the count is under its own lock.
#include <cstddef>
#include <mutex>

namespace tl {

class RequestBudget {
public:
    // Requests up to this size (head and body, bytes) are not counted.
    static constexpr size_t kUnchargedBytes = 1 << 20;

    explicit RequestBudget(size_t bytes) : capacity_(bytes) {}

    // True when `bytes` fit beside what is held already; they are then held until `release`.
    bool tryReserve(size_t bytes);
    void release(size_t bytes);
    size_t held() const;

    // Hands memory that large requests left free back to the system. The allocator keeps freed
    // blocks of the sizes it saw last for reuse, which after a 32 MiB body pins hundreds of
    // megabytes that nothing uses; call it once such a request's buffers are gone.
    static void returnFreedMemory();

private:
    const size_t capacity_;
    mutable std::mutex lock_;
    size_t held_ = 0;
};

}  // namespace tl
