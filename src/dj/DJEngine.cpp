#include "dj/DJEngine.h"

#include <algorithm>

#include "audio/AudioFile.h"

namespace tl {

DJEngine& DJEngine::shared() {
    static auto* engine = new DJEngine;  // lives as long as the process
    return *engine;
}

void DJEngine::loadFile(const std::filesystem::path& file, int deck) {
    DeckState& state = deck == 0 ? deckA : deckB;
    state.isPlaying = false;
    // Opening reads the header, so a missing or unreadable file throws here and the deck stays empty.
    AudioFile::open(file);
    state.url = file;
}

void DJEngine::addToCrate(const std::vector<std::filesystem::path>& files, int crate) {
    auto& list = crates_[crate == 0 ? 0 : 1];
    for (const auto& file : files) {
        std::error_code error;
        if (!std::filesystem::exists(file, error)) continue;
        if (std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
    }
}

}  // namespace tl
