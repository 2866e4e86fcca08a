#include "tracks/LayerPlayer.h"

namespace tl {

LayerPlayer& LayerPlayer::shared() {
    static auto* player = new LayerPlayer;  // lives as long as the process
    return *player;
}

std::shared_ptr<PluginUnit> LayerPlayer::liveInsertUnit(int lane, bool onMaster, int slot) {
    std::lock_guard guard(lock);
    if (!graph || slot < 0) return nullptr;
    if (onMaster) {
        const auto& inserts = graph->masterInserts;
        return static_cast<size_t>(slot) < inserts.size() ? inserts[static_cast<size_t>(slot)] : nullptr;
    }
    if (lane < 0 || static_cast<size_t>(lane) >= graph->laneInserts.size()) return nullptr;
    const auto& inserts = graph->laneInserts[static_cast<size_t>(lane)];
    return static_cast<size_t>(slot) < inserts.size() ? inserts[static_cast<size_t>(slot)] : nullptr;
}

}  // namespace tl
