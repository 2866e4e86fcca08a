#include "library/SampleMemoryBudget.h"

#include <algorithm>

namespace tl {

SampleMemoryBudget& SampleMemoryBudget::classification() {
    static SampleMemoryBudget budget(512ull << 20);
    return budget;
}

SampleMemoryBudget::Reservation::~Reservation() {
    if (budget_) budget_->release(bytes_);
}

SampleMemoryBudget::Reservation SampleMemoryBudget::reserve(uint64_t bytes) {
    std::unique_lock guard(lock_);
    freed_.wait(guard, [&] { return held_ == 0 || held_ + bytes <= limit_; });
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    return Reservation(this, bytes);
}

void SampleMemoryBudget::release(uint64_t bytes) {
    {
        std::lock_guard guard(lock_);
        held_ -= bytes;
    }
    freed_.notify_all();
}

uint64_t SampleMemoryBudget::limit() const {
    std::lock_guard guard(lock_);
    return limit_;
}

uint64_t SampleMemoryBudget::peakHeld() const {
    std::lock_guard guard(lock_);
    return peak_;
}

void SampleMemoryBudget::setLimitForTesting(uint64_t bytes) {
    {
        std::lock_guard guard(lock_);
        limit_ = bytes;
        peak_ = held_;
    }
    freed_.notify_all();
}

}  // namespace tl
