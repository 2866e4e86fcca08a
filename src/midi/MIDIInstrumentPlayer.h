#pragma once
// The shared player of MIDI files on the program's own voices. What exists so far is its playing
// state, which the tool dock reads. Set by the player's thread; any thread may read it.
#include <atomic>

namespace tl {

class MIDIInstrumentPlayer {
public:
    // Made on first use, kept for the life of the process.
    static MIDIInstrumentPlayer& shared();

    std::atomic<bool> isPlaying{false};

private:
    MIDIInstrumentPlayer() = default;
};

}  // namespace tl
