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
    std::lock_guard<std::mutex> guard(lock_);
    held_ -= bytes < held_ ? bytes : held_;
}

size_t RequestBudget::held() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

void RequestBudget::returnFreedMemory() { ::malloc_trim(0); }

}  // namespace tl
