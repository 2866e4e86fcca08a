#include "tracks/LayerPlayer.h"

namespace tl {

LayerPlayer& LayerPlayer::shared() {
    static auto* player = new LayerPlayer;  // lives as long as the process
    return *player;
}

}  // namespace tl
