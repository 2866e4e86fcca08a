#pragma once
// The sounds played most recently in the Library, newest first, at most 200, kept in the user
// defaults under "playbackHistoryURLs". One process-wide store, loaded on first use, used on the
// main thread; posts "playbackHistoryDidChange" after every save.
#include <filesystem>
#include <vector>

namespace tl {

class Defaults;

class PlaybackHistoryStore {
public:
    static constexpr const char* key = "playbackHistoryURLs";
    static constexpr const char* didChangeNotification = "playbackHistoryDidChange";
    static constexpr size_t maxItems = 200;

    static PlaybackHistoryStore& shared();
    explicit PlaybackHistoryStore(Defaults& defaults);

    // Standardised file paths, newest first, no two equal.
    const std::vector<std::filesystem::path>& urls() const { return urls_; }

    // Puts the sound first; nothing happens when it is first already.
    void record(const std::filesystem::path& file);
    // Empties the history and saves (the Clear History commands).
    void clear();
    // Stores the URL texts under the key and posts the change.
    void save();

private:
    Defaults& defaults_;
    std::vector<std::filesystem::path> urls_;
};

}  // namespace tl
