#pragma once
// The shared previewer of MIDI files in the Library and the MIDI Library: it plays a file through
// its sequencer, or through a fallback player when the sequencer cannot. What exists so far is the
// playing state of each, which the tool dock reads. Set by the players' threads; any thread may
// read it.
#include <atomic>

namespace tl {

class MIDIPreviewPlayer {
public:
    // Made on first use, kept for the life of the process.
    static MIDIPreviewPlayer& shared();

    std::atomic<bool> sequencerPlaying{false};
    std::atomic<bool> fallbackPlaying{false};

    bool isPlaying() const { return sequencerPlaying.load() || fallbackPlaying.load(); }

private:
    MIDIPreviewPlayer() = default;
};

}  // namespace tl
