#pragma once
// The shared drum machine. What exists so far is whether its pattern is running, which the tool
// dock reads. Its parameters are shared by the main thread and the render thread under
// `paramLock`; hold the lock only while reading or writing them.
#include <mutex>

namespace tl {

class DrumMachineEngine {
public:
    struct Params {
        bool running = false;  // the pattern is playing
    };

    // Made on first use, kept for the life of the process.
    static DrumMachineEngine& shared();

    std::mutex paramLock;
    Params params;  // guarded by paramLock

private:
    DrumMachineEngine() = default;
};

}  // namespace tl
