#include "ui/shell/ToolDockModel.h"

#include <QTimer>

namespace tl {
namespace {

// Above this last peak (linear) a synth engine counts as sounding; exactly this is silence.
constexpr double kSoundingPeak = 0.0008;

std::function<bool(const ToolDockWindow&)> titled(std::string title) {
    return [title = std::move(title)](const ToolDockWindow& window) { return window.title == title; };
}

ToolDockModel::Tool roomTool(Room room, std::string name, std::string symbol, std::string help,
                             std::function<bool(const ToolDockWindow&)> matches) {
    return {roomRawValue(room), std::move(name), std::move(symbol), std::nullopt, std::move(help), room,
            std::move(matches)};
}

std::vector<std::vector<ToolDockModel::Tool>> dockGroups() {
    return {
        {
            roomTool(Room::library, "Library", "music.note.list",
                     "Library — browse, search and analyze your sounds (⌘1)",
                     [](const ToolDockWindow&) { return false; }),
            roomTool(Room::midi, "MIDI", "pianokeys",
                     "MIDI Library — search by key, tempo, feel (⌘2; ⌥-click for a window)", titled("MIDI Library")),
            roomTool(Room::sounds, "Sounds", "waveform.circle",
                     "Sounds — every wavetable, analog and FM preset and drum kit, auditioned (⌘3; ⌥-click for a window)",
                     titled("Sounds")),
            roomTool(Room::phylo, "Explorer", "hexagon",
                     "Phylogenetic Explorer — the hex map of your sounds, in its own window (⌘4)",
                     [](const ToolDockWindow& window) { return window.explorer; }),
        },
        {
            roomTool(Room::dj, "DJ", "circle.grid.2x1",
                     "DJ Live — two decks, crossfader, crates (⌘5; ⌥-click for a window)", titled("DJ Live")),
            roomTool(Room::instruments, "Instruments", "slider.vertical.3",
                     "Instruments — synth, drums (⌘6; ⌥-click for a window)", titled("Instruments")),
        },
        {
            roomTool(Room::arranger, "Arranger", "waveform.path.ecg.rectangle",
                     "Arranger — watch the song being made (⌘7; ⌥-click for a window)", titled("Arranger")),
            roomTool(Room::tracks, "Tracks", "rectangle.stack",
                     "Tracks — arrange layers into a piece (⌘8; ⌥-click for a window)", titled("Tracks")),
            roomTool(Room::nodes, "Devur", "point.3.connected.trianglepath.dotted",
                     "Devur — patchable alchemy canvas (⌘9; ⌥-click for a window)", titled("Node UI")),
        },
        {
            roomTool(Room::spiral, "Spiral", "hurricane",
                     "Spiral — live pitch spiral (⌃Tab to reach it; ⌥-click for a window)", titled("Spiral")),
        },
    };
}

ToolDockModel::Tool vessaTool() {
    return {"vessa",       "Vessa", std::nullopt, "VessaIcon", "Vessa — Sonic Agent beside the room (⌘⇧L; ⌥-click for a window)",
            std::nullopt, titled("Vessa Sonic Agent")};
}

template <class T>
bool assignIfChanged(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

ToolDockModel& ToolDockModel::shared() {
    static auto* model = new ToolDockModel(ToolDockSources::live());  // lives as long as the process
    return *model;
}

ToolDockModel::ToolDockModel(ToolDockSources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), sessionStart_(now()), groups_(dockGroups()), vessa_(vessaTool()) {}

ToolDockModel::~ToolDockModel() = default;

void ToolDockModel::setCompact(bool compact) {
    if (assignIfChanged(compact_, compact)) emit compactChanged();
}

void ToolDockModel::setCurrent(Room room) {
    if (assignIfChanged(current_, room)) emit currentChanged();
}

void ToolDockModel::setVessaVisible(bool visible) {
    if (assignIfChanged(vessaVisible_, visible)) emit vessaVisibleChanged();
}

std::vector<ToolDockModel::Tool> ToolDockModel::allTools() const {
    std::vector<Tool> tools;
    for (const auto& group : groups_) tools.insert(tools.end(), group.begin(), group.end());
    tools.push_back(vessa_);
    tools.insert(tools.end(), dev_.begin(), dev_.end());
    return tools;
}

void ToolDockModel::start() {
    if (started_) return;
    started_ = true;
    if (sources_.observeWindowNotices) {
        // Several notices in a row (a window closing makes another key) cost one refresh.
        windowNotices_ = sources_.observeWindowNotices([this] {
            if (openRefreshPending_) return;
            openRefreshPending_ = true;
            QTimer::singleShot(0, this, [this] {
                openRefreshPending_ = false;
                refreshOpenRooms();
            });
        });
    }
    timer_ = new QTimer(this);
    timer_->setInterval(2000);
    connect(timer_, &QTimer::timeout, this, &ToolDockModel::refreshOpenRooms);
    timer_->start();
    if (sources_.sessionStartedAt) {
        const auto started = sources_.sessionStartedAt();
        if (assignIfChanged(sessionStart_, started)) emit sessionStartChanged();
    }
    refreshOpenRooms();
    // Qt timers keep firing while a menu is open or a control is dragged, so one timer does what
    // the sounding marks need.
    playingTimer_ = new QTimer(this);
    playingTimer_->setInterval(500);
    connect(playingTimer_, &QTimer::timeout, this, &ToolDockModel::refreshPlayingRooms);
    playingTimer_->start();
}

void ToolDockModel::refreshOpenRooms() {
    std::vector<ToolDockWindow> shown;
    if (sources_.windows)
        for (auto& window : sources_.windows())
            if (window.visible && !window.miniaturized) shown.push_back(std::move(window));
    std::set<std::string> open;
    for (const Tool& tool : allTools())
        for (const auto& window : shown)
            if (tool.matches && tool.matches(window)) {
                open.insert(tool.id);
                break;
            }
    if (assignIfChanged(openIDs_, open)) emit openIDsChanged();

    const long long count = sources_.sessionCaptureCount ? static_cast<long long>(sources_.sessionCaptureCount()) : 0;
    if (!capturesAtLaunch_) capturesAtLaunch_ = count;
    const long long sinceLaunch = std::max(0LL, count - *capturesAtLaunch_);
    if (assignIfChanged(captures_, sinceLaunch)) emit capturesChanged();
}

void ToolDockModel::refreshPlayingRooms() {
    auto ask = [](const std::function<bool()>& probe) { return probe && probe(); };
    std::set<std::string> playing;
    if (sources_.tracksLaneCount && sources_.tracksLaneCount() >= 1) playing.insert("tracks");
    if (ask(sources_.devurOutputPlaying)) playing.insert("nodes");
    if (ask(sources_.arrangerActive)) playing.insert("arranger");
    if (ask(sources_.djDeckPlaying)) playing.insert("dj");
    if (ask(sources_.midiInstrumentPlaying)) playing.insert("midi");

    // One walk over the engines serves both voice checks: the shared engine and the panel engines
    // are auditions (Sounds, or Instruments while another room is current); every other voice
    // is an instrument.
    bool instrumentVoice = false;
    bool auditionVoice = false;
    if (sources_.synthEnginePeaks) {
        for (const auto& engine : sources_.synthEnginePeaks()) {
            if (engine.lastPeak <= kSoundingPeak) continue;
            const bool audition = engine.name == "default" || engine.name.rfind("panel-", 0) == 0;
            (audition ? auditionVoice : instrumentVoice) = true;
        }
    }
    if (instrumentVoice || ask(sources_.drumMachineRunning)) playing.insert("instruments");
    if (auditionVoice) playing.insert(current_ == Room::sounds ? "sounds" : "instruments");

    if (ask(sources_.libraryPreviewPlaying)) playing.insert("library");
    if (ask(sources_.midiPreviewPlaying)) playing.insert(current_ == Room::midi ? "midi" : "library");
    if (sources_.windows) {
        for (const auto& window : sources_.windows())
            if (window.explorer && window.explorerPreviewPlaying) {
                playing.insert("phylo");
                break;
            }
    }
    if (assignIfChanged(playingIDs_, playing)) emit playingIDsChanged();
}

}  // namespace tl
