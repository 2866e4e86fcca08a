#pragma once
// Counts heap allocations made through operator new on the calling thread while a counter is
// armed. The audio tests use it to prove that a render allocates nothing. Linking this file
// replaces the global operator new and delete of the test executable (they forward to malloc).
#include <cstdint>

namespace tl::test {

class AllocationCounter {
public:
    AllocationCounter();   // armed from here on this thread
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations this thread made since construction, up to stop() if it was called.
    uint64_t count() const;
    void stop();

private:
    uint64_t start_;
    bool stopped_ = false;
    uint64_t final_ = 0;
};

}  // namespace tl::test
