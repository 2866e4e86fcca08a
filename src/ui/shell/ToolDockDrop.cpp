// Sound files dropped on the dock's Tracks, DJ, Explorer and Devur buttons: each becomes a lane, a
// deck load or crate entry, or a source card, and the room comes forward.
#include <QUuid>
#include <algorithm>
#include <array>
#include <cctype>

#include "audio/AudioFile.h"
#include "devur/FlowGraph.h"
#include "dj/DJEngine.h"
#include "platform/Error.h"
#include "platform/Queue.h"
#include "tracks/AssemblyLog.h"
#include "ui/library/AudioListViewController.h"
#include "ui/shell/ToolDock.h"

namespace tl {
namespace {

// The most lanes the Tracks playback supports in one set.
constexpr size_t laneLimit = 64;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Seconds of audio in the file; 0 when it cannot be opened as audio.
double durationOf(const std::filesystem::path& file) {
    try {
        const auto audio = AudioFile::open(file);
        const double rate = audio->fileFormat().sampleRate;
        return rate > 0 ? static_cast<double>(audio->length()) / rate : 0;
    } catch (const Error&) {
        // An unreadable file still becomes a lane; it simply has no length.
        return 0;
    }
}

void dropOnTracks(const std::vector<std::filesystem::path>& files) {
    AssemblyLog& set = AssemblyLog::shared();
    size_t added = 0;
    for (const auto& file : files) {
        if (set.tracks.size() + added >= laneLimit) {
            set.postNotice("this set has 64 lanes, the most playback supports — consolidate or remove one first");
            continue;
        }
        AssemblyTrack lane;
        lane.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        lane.name = file.filename().string();
        lane.path = file.string();
        lane.duration = durationOf(file);
        ++added;
        // After the drop has returned, as the room's own edits are.
        onMain([lane = std::move(lane)]() mutable { AssemblyLog::shared().appendTrack(std::move(lane)); });
    }
    ToolDock::select(Room::tracks, true);
}

void dropOnDJ(const std::vector<std::filesystem::path>& files) {
    DJEngine& engine = DJEngine::shared();
    size_t next = 0;
    for (int deck : {0, 1}) {
        const DJEngine::DeckState& state = deck == 0 ? engine.deckA : engine.deckB;
        if (state.url || next >= files.size()) continue;
        try {
            engine.loadFile(files[next], deck);
        } catch (const Error&) {
            // A file the deck cannot load is left out; the next file goes on to the next step.
        }
        ++next;
    }
    engine.addToCrate(std::vector<std::filesystem::path>(files.begin() + static_cast<long>(next), files.end()), 0);
    ToolDock::select(Room::dj, true);
}

void dropOnDevur(const std::vector<std::filesystem::path>& files) {
    FlowGraph& graph = FlowGraph::shared();
    for (size_t i = 0; i < files.size(); ++i) {
        // The count already holds this drop's earlier cards, so successive files land two grid
        // steps apart.
        const size_t n = graph.nodes.size() + i;
        graph.addNode(FlowKind::source, static_cast<double>(n % 6) * 30 + 80, static_cast<double>(n % 8) * 70 + 120);
        graph.nodes.back().fileURL = files[i];
    }
    ToolDock::select(Room::nodes, true);
}

}  // namespace

std::vector<std::filesystem::path> ToolDock::audioFileFilter(const std::vector<std::filesystem::path>& files) {
    static const std::array<std::string, 10> extensions = {".wav", ".aif", ".aiff", ".caf", ".mp3",
                                                           ".m4a", ".flac", ".aac", ".ogg", ".mp4"};
    std::vector<std::filesystem::path> sounds;
    for (const auto& file : files)
        if (std::find(extensions.begin(), extensions.end(), lowered(file.extension().string())) != extensions.end())
            sounds.push_back(file);
    return sounds;
}

bool ToolDock::acceptDrop(const std::vector<std::filesystem::path>& files, const std::string& entryID) {
    const auto sounds = audioFileFilter(files);
    if (sounds.empty()) return false;
    if (entryID == "tracks") {
        dropOnTracks(sounds);
        return true;
    }
    if (entryID == "dj") {
        dropOnDJ(sounds);
        return true;
    }
    if (entryID == "nodes") {
        dropOnDevur(sounds);
        return true;
    }
    if (entryID == "phylo") {
        if (!AudioListViewController::current()) return false;
        // The explorer's map is not in this build, so nothing can take the sounds: its window
        // says so and the drop is refused rather than lost silently.
        select(Room::phylo, true);
        return false;
    }
    return false;
}

}  // namespace tl
