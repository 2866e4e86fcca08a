#pragma once
// The shared previewer of MIDI files in the Library and the MIDI Library: it plays a file through
// its sequencer, or through a fallback player when the sequencer cannot. What exists so far is the
// playing state of each, which the tool dock reads (set by the players' threads, read from any
// thread), and where each player is in seconds, which the piano roll follows (main thread).
#include <atomic>
#include <functional>
#include <optional>

namespace tl {

class MIDIPreviewPlayer {
public:
    // Made on first use, kept for the life of the process.
    static MIDIPreviewPlayer& shared();

    std::atomic<bool> sequencerPlaying{false};
    std::atomic<bool> fallbackPlaying{false};

    bool isPlaying() const { return sequencerPlaying.load() || fallbackPlaying.load(); }

    // Each player installs the reading of its current position in seconds while it exists and
    // removes it when it goes.
    std::function<double()> sequencerPosition;
    std::function<double()> fallbackPosition;
    // The fallback player's position when there is one, else the sequencer's; none without either.
    std::optional<double> currentPositionSeconds() const;

private:
    MIDIPreviewPlayer() = default;
};

}  // namespace tl
