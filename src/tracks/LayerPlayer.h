#pragma once
// The Tracks player: plays the shared Tracks set through a mix graph of its lanes. What exists so
// far is what the tool dock reads to tell whether Tracks is sounding: the graph being played, held
// under `lock`. The player's render thread and the main thread share it; read and write it only
// while holding the lock, and hold the lock only for the read or the swap.
#include <cstddef>
#include <mutex>
#include <optional>

namespace tl {

// The mix graph built from the set's lanes for playback.
struct MixGraph {
    std::size_t laneCount = 0;
};

class LayerPlayer {
public:
    // Made on first use, kept for the life of the process.
    static LayerPlayer& shared();

    std::mutex lock;
    // The graph being played; none while the player is stopped. Guarded by `lock`.
    std::optional<MixGraph> graph;

private:
    LayerPlayer() = default;
};

}  // namespace tl
