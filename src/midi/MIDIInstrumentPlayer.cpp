#include "midi/MIDIInstrumentPlayer.h"

namespace tl {

MIDIInstrumentPlayer& MIDIInstrumentPlayer::shared() {
    static auto* player = new MIDIInstrumentPlayer;  // lives as long as the process
    return *player;
}

}  // namespace tl
