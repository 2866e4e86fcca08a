#pragma once
// The Tracks player: plays the shared Tracks set through a mix graph of its lanes. What exists so
// far is what the tool dock reads to tell whether Tracks is sounding: the graph being played, held
// under `lock`. The player's render thread and the main thread share it; read and write it only
// while holding the lock, and hold the lock only for the read or the swap.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tl {

class PluginUnit;

// The mix graph built from the set's lanes for playback.
struct MixGraph {
    std::size_t laneCount = 0;
    // The running plug-in of every insert slot, per lane and on the master strip; an empty slot
    // (a built-in effect, or a plug-in that could not load) holds nothing.
    std::vector<std::vector<std::shared_ptr<PluginUnit>>> laneInserts;
    std::vector<std::shared_ptr<PluginUnit>> masterInserts;
};

// Posted on the main thread when the player stops and drops its graph.
inline constexpr const char* kLayerPlayerGraphChanged = "LayerPlayerGraphChanged";

class LayerPlayer {
public:
    // Made on first use, kept for the life of the process.
    static LayerPlayer& shared();

    std::mutex lock;
    // The graph being played; none while the player is stopped. Guarded by `lock`.
    std::optional<MixGraph> graph;

    // The running unit of an insert slot: of the master strip, or of lane `lane`; nothing while
    // the player has no graph, and for a slot or lane out of range. Takes the lock.
    std::shared_ptr<PluginUnit> liveInsertUnit(int lane, bool onMaster, int slot);

private:
    LayerPlayer() = default;
};

}  // namespace tl
