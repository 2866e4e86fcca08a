#pragma once
// The shared two-deck DJ engine: each deck's loaded file and playing state, and the two crates of
// files waiting to be played. The decks' audio threads set `isPlaying` and any thread may read it;
// the loaded files and the crates belong to the main thread. The crates last as long as the
// process: storing them is not in this build.
#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

namespace tl {

class DJEngine {
public:
    struct DeckState {
        std::atomic<bool> isPlaying{false};
        std::optional<std::filesystem::path> url;  // the deck's file; none while empty
    };

    // Made on first use, kept for the life of the process.
    static DJEngine& shared();

    DeckState deckA;
    DeckState deckB;

    // Stops the deck (0 for A, 1 for B) and loads the file on it; throws tl::Error with the
    // reader's sentence when the file is missing or is not audio the program can read.
    void loadFile(const std::filesystem::path& file, int deck);
    // Appends to crate 0 (A) or 1 (B) every file that exists and is not in the crate yet.
    void addToCrate(const std::vector<std::filesystem::path>& files, int crate);
    const std::vector<std::filesystem::path>& crate(int crate) const { return crates_[crate == 0 ? 0 : 1]; }

private:
    DJEngine() = default;
    std::vector<std::filesystem::path> crates_[2];
};

}  // namespace tl
