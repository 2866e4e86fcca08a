#pragma once
// The shared Devur patch: the cards of the canvas and the preview of its last output. The cards
// belong to the main thread. The playing flag is set by the preview player's thread and read on
// the main thread.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// The kinds of card; the source card plays a sound file into the patch.
enum class FlowKind { source };

// One card on the canvas.
struct FlowNode {
    std::string name;  // unique in the patch: the kind's name and a number ("source 2")
    FlowKind kind = FlowKind::source;
    double x = 0, y = 0;  // canvas points
    std::optional<std::filesystem::path> fileURL;  // a source card's file
};

class FlowGraph {
public:
    // Made on first use, kept for the life of the process.
    static FlowGraph& shared();

    std::vector<FlowNode> nodes;

    // Appends a new card of that kind at (x, y) with a name no other card has.
    void addNode(FlowKind kind, double x, double y);

    // Whether the Devur preview player is playing the graph's last output file.
    bool isOutputPlaying() const { return outputPlaying_.load(std::memory_order_relaxed); }
    // Called by the preview player when it starts and stops.
    void setOutputPlaying(bool playing) { outputPlaying_.store(playing, std::memory_order_relaxed); }

private:
    FlowGraph() = default;
    std::atomic<bool> outputPlaying_{false};
};

}  // namespace tl
