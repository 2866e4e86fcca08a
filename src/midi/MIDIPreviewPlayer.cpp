#include "midi/MIDIPreviewPlayer.h"

namespace tl {

MIDIPreviewPlayer& MIDIPreviewPlayer::shared() {
    static auto* player = new MIDIPreviewPlayer;  // lives as long as the process
    return *player;
}

}  // namespace tl
