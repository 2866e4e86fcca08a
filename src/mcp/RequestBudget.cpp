#include "mcp/RequestBudget.h"

#include <malloc.h>

namespace tl {

bool RequestBudget::tryReserve(size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (bytes > capacity_ - held_) return false;
    held_ += bytes;
    return true;
}

void RequestBudget::release(size_t bytes) {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ -= bytes < held_ ? bytes : held_;
        waiters.swap(waiters_);
    }
    for (const auto& retry : waiters) retry();
}

void RequestBudget::waitForRoom(std::function<void()> retry) {
    std::lock_guard<std::mutex> guard(lock_);
    waiters_.push_back(std::move(retry));
}

size_t RequestBudget::held() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

void RequestBudget::returnFreedMemory() { ::malloc_trim(0); }

void RequestBudget::keepLargeBlocksOutOfTheHeaps() {
    static const bool done = [] { return ::mallopt(M_MMAP_THRESHOLD, 4 << 20) == 1; }();
    (void)done;
}

}  // namespace tl
