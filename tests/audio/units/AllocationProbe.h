#pragma once
// Counts heap allocations made by the calling thread between start() and stop(). It replaces the
// C allocation functions of the test executable, so allocations inside shared libraries (Rubber
// Band allocates with posix_memalign, not operator new) are counted too.
#include <cstddef>

namespace tl::test {

class AllocationProbe {
public:
    void start();
    size_t stop();  // allocations counted since start()
};

}  // namespace tl::test
