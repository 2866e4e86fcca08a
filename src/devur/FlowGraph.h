#pragma once
// The shared Devur patch: the cards of the canvas and the preview of its last output. What exists
// so far is what the tool dock reads: whether the preview player is playing the graph's output.
// The flag is set by the preview player's thread and read on the main thread.
#include <atomic>

namespace tl {

class FlowGraph {
public:
    // Made on first use, kept for the life of the process.
    static FlowGraph& shared();

    // Whether the Devur preview player is playing the graph's last output file.
    bool isOutputPlaying() const { return outputPlaying_.load(std::memory_order_relaxed); }
    // Called by the preview player when it starts and stops.
    void setOutputPlaying(bool playing) { outputPlaying_.store(playing, std::memory_order_relaxed); }

private:
    FlowGraph() = default;
    std::atomic<bool> outputPlaying_{false};
};

}  // namespace tl
