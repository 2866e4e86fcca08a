#pragma once
// Counts heap allocations made by the calling thread between start() and stop() at the level of
// the C allocation functions, which it replaces in the test executable. AllocationCounter counts
// operator new; this probe also sees shared libraries that allocate directly (Rubber Band uses
// posix_memalign), which is what the rate processors need proven.
#include <cstddef>

namespace tl::test {

class AllocationProbe {
public:
    void start();
    size_t stop();  // allocations counted since start()
};

}  // namespace tl::test
