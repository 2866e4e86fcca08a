#include "midi/MIDIPreviewPlayer.h"

namespace tl {

MIDIPreviewPlayer& MIDIPreviewPlayer::shared() {
    static auto* player = new MIDIPreviewPlayer;  // lives as long as the process
    return *player;
}

std::optional<double> MIDIPreviewPlayer::currentPositionSeconds() const {
    if (fallbackPosition) return fallbackPosition();
    if (sequencerPosition) return sequencerPosition();
    return std::nullopt;
}

}  // namespace tl
