#pragma once
// The shared two-deck DJ engine. What exists so far is each deck's playing state, which the tool
// dock reads to tell whether the DJ room is sounding. The decks' audio threads set it; any thread
// may read it.
#include <atomic>

namespace tl {

class DJEngine {
public:
    struct DeckState {
        std::atomic<bool> isPlaying{false};
    };

    // Made on first use, kept for the life of the process.
    static DJEngine& shared();

    DeckState deckA;
    DeckState deckB;

private:
    DJEngine() = default;
};

}  // namespace tl
