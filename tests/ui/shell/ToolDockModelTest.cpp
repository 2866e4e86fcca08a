// The rooms, the dock's fixed entries and the shared dock model: which entries have a window on
// screen, how many captures the session made since launch, and which rooms are sounding, fed
// through sources of the test's own and, once, through the program's own services.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "dj/DJEngine.h"
#include "instruments/DrumMachineEngine.h"
#include "instruments/SynthVoiceEngine.h"
#include "midi/MIDIPreviewPlayer.h"
#include "support/TestApplication.h"
#include "tracks/LayerPlayer.h"
#include "ui/shell/Room.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {
namespace {

// What the fake sources report; the test changes it between refreshes.
struct World {
    std::vector<ToolDockWindow> windows;
    std::size_t captures = 0;
    WallClock::time_point sessionStart = WallClock::time_point(std::chrono::seconds(1'700'000'000));
    std::size_t tracksLanes = 0;
    bool devur = false, arranger = false, dj = false, midiInstrument = false, drums = false;
    bool libraryPreview = false, midiPreview = false;
    std::vector<SynthEnginePeak> engines;
    std::function<void()> windowNotice;
};

ToolDockSources fakeSources(const std::shared_ptr<World>& world) {
    ToolDockSources s;
    s.windows = [world] { return world->windows; };
    s.observeWindowNotices = [world](std::function<void()> notice) {
        world->windowNotice = std::move(notice);
        return Observation([world] { world->windowNotice = nullptr; });
    };
    s.sessionCaptureCount = [world] { return world->captures; };
    s.sessionStartedAt = [world] { return world->sessionStart; };
    s.tracksLaneCount = [world] { return world->tracksLanes; };
    s.devurOutputPlaying = [world] { return world->devur; };
    s.arrangerActive = [world] { return world->arranger; };
    s.djDeckPlaying = [world] { return world->dj; };
    s.midiInstrumentPlaying = [world] { return world->midiInstrument; };
    s.synthEnginePeaks = [world] { return world->engines; };
    s.drumMachineRunning = [world] { return world->drums; };
    s.libraryPreviewPlaying = [world] { return world->libraryPreview; };
    s.midiPreviewPlaying = [world] { return world->midiPreview; };
    return s;
}

using Ids = std::set<std::string>;

// Runs the event loop until `done` holds or 20 seconds pass (a loaded machine can be slow).
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

TEST(Room, RawValuesAreTheCaseNamesInOrderAndParseExactly) {
    std::vector<std::string> raw;
    for (Room room : allRooms()) raw.push_back(roomRawValue(room));
    EXPECT_EQ(raw, (std::vector<std::string>{"library", "midi", "sounds", "phylo", "dj", "instruments", "sampler",
                                             "arranger", "tracks", "nodes", "spiral"}));
    for (Room room : allRooms()) EXPECT_EQ(roomFromRawValue(roomRawValue(room)), room);
    for (const char* text : {"Library", "", "TRACKS", " library", "vessa"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(roomFromRawValue(text).has_value());
    }
}

TEST(Room, HostedContentOfEveryRoomButTheLibraryAndTheExplorer) {
    EXPECT_FALSE(roomContentKind(Room::library).has_value());
    EXPECT_FALSE(roomContentKind(Room::phylo).has_value());
    for (Room room : allRooms()) {
        if (room == Room::library || room == Room::phylo) continue;
        SCOPED_TRACE(roomRawValue(room));
        ASSERT_TRUE(roomContentKind(room).has_value());
        EXPECT_EQ(roomToolID(*roomContentKind(room)), roomRawValue(room));
    }
}

TEST(RoomTool, IdsAndTitlesInDeclarationOrder) {
    std::vector<std::pair<std::string, std::string>> named;
    for (RoomTool tool : allRoomTools()) named.emplace_back(roomToolID(tool), roomToolTitle(tool));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"arranger", "Arranger"},     {"instruments", "Instruments"},   {"sounds", "Sounds"},
        {"dj", "DJ Live"},            {"midi", "MIDI Library"},         {"tracks", "Tracks"},
        {"nodes", "Node UI"},         {"spiral", "Spiral"},             {"vessa", "Vessa"},
        {"judge", "Musical Judge"},   {"activity", "Agent Activity"},   {"bpmTap", "BPM Tap"},
        {"toneFinder", "Tone Finder"}, {"delayFinder", "Delay Finder"}, {"sampler", "Synthesizer Sampler"},
    };
    EXPECT_EQ(named, expected);
}

TEST(ToolDockModel, EntriesAreTheFourGroupsThenTheAssistant) {
    test::application();
    ToolDockModel model(fakeSources(std::make_shared<World>()));
    struct Entry { const char* id; const char* name; const char* symbol; const char* help; };
    const std::vector<std::vector<Entry>> expected = {
        {{"library", "Library", "music.note.list", "Library — browse, search and analyze your sounds (⌘1)"},
         {"midi", "MIDI", "pianokeys", "MIDI Library — search by key, tempo, feel (⌘2; ⌥-click for a window)"},
         {"sounds", "Sounds", "waveform.circle",
          "Sounds — every wavetable, analog and FM preset and drum kit, auditioned (⌘3; ⌥-click for a window)"},
         {"phylo", "Explorer", "hexagon", "Phylogenetic Explorer — the hex map of your sounds, in its own window (⌘4)"}},
        {{"dj", "DJ", "circle.grid.2x1", "DJ Live — two decks, crossfader, crates (⌘5; ⌥-click for a window)"},
         {"instruments", "Instruments", "slider.vertical.3", "Instruments — synth, drums (⌘6; ⌥-click for a window)"}},
        {{"arranger", "Arranger", "waveform.path.ecg.rectangle",
          "Arranger — watch the song being made (⌘7; ⌥-click for a window)"},
         {"tracks", "Tracks", "rectangle.stack", "Tracks — arrange layers into a piece (⌘8; ⌥-click for a window)"},
         {"nodes", "Devur", "point.3.connected.trianglepath.dotted",
          "Devur — patchable alchemy canvas (⌘9; ⌥-click for a window)"}},
        {{"spiral", "Spiral", "hurricane", "Spiral — live pitch spiral (⌃Tab to reach it; ⌥-click for a window)"}},
    };
    ASSERT_EQ(model.groups().size(), expected.size());
    for (size_t g = 0; g < expected.size(); ++g) {
        ASSERT_EQ(model.groups()[g].size(), expected[g].size());
        for (size_t i = 0; i < expected[g].size(); ++i) {
            const auto& tool = model.groups()[g][i];
            SCOPED_TRACE(tool.id);
            EXPECT_EQ(tool.id, expected[g][i].id);
            EXPECT_EQ(tool.name, expected[g][i].name);
            EXPECT_EQ(tool.symbol, std::optional<std::string>(expected[g][i].symbol));
            EXPECT_FALSE(tool.asset.has_value());
            EXPECT_EQ(tool.help, expected[g][i].help);
            ASSERT_TRUE(tool.room.has_value());
            EXPECT_EQ(roomRawValue(*tool.room), tool.id);
        }
    }
    const auto& vessa = model.vessa();
    EXPECT_EQ(vessa.id, "vessa");
    EXPECT_EQ(vessa.name, "Vessa");
    EXPECT_FALSE(vessa.symbol.has_value());
    EXPECT_EQ(vessa.asset, std::optional<std::string>("VessaIcon"));
    EXPECT_EQ(vessa.help, "Vessa — Sonic Agent beside the room (⌘⇧L; ⌥-click for a window)");
    EXPECT_FALSE(vessa.room.has_value());
    EXPECT_TRUE(model.dev().empty());

    std::vector<std::string> all;
    for (const auto& tool : model.allTools()) all.push_back(tool.id);
    // The sampler has no dock entry: the Window menu reaches it.
    EXPECT_EQ(all, (std::vector<std::string>{"library", "midi", "sounds", "phylo", "dj", "instruments", "arranger",
                                             "tracks", "nodes", "spiral", "vessa"}));
}

TEST(ToolDockModel, StartsWithTheLibraryAndNothingOpenOrSounding) {
    test::application();
    ToolDockModel model(fakeSources(std::make_shared<World>()));
    EXPECT_FALSE(model.compact());
    EXPECT_EQ(model.current(), Room::library);
    EXPECT_FALSE(model.vessaVisible());
    EXPECT_TRUE(model.openIDs().empty());
    EXPECT_TRUE(model.playingIDs().empty());
    EXPECT_EQ(model.captures(), 0);
    EXPECT_FALSE(model.capturesAtLaunch().has_value());
    EXPECT_FALSE(model.isStarted());
}

TEST(ToolDockModel, OpenRoomsAreTheEntriesWithAVisibleWindowOfTheirExactTitle) {
    test::application();
    auto world = std::make_shared<World>();
    ToolDockModel model(fakeSources(world));
    struct Case { const char* name; std::vector<ToolDockWindow> windows; Ids open; };
    const ToolDockWindow explorer{"Sound Map", true, false, true, false};
    const Case cases[] = {
        {"Sounds window", {{"Sounds"}}, {"sounds"}},
        {"minimised Sounds window", {{"Sounds", true, true}}, {}},
        {"hidden Sounds window", {{"Sounds", false, false}}, {}},
        {"title must match whole", {{"Sounds "}, {"sounds"}, {"DJ"}}, {}},
        {"Devur's window is titled Node UI", {{"Node UI"}, {"Devur"}}, {"nodes"}},
        {"assistant's chat window", {{"Vessa Sonic Agent"}}, {"vessa"}},
        {"explorer by its controller, whatever its title", {explorer}, {"phylo"}},
        {"no window ever belongs to the Library", {{"Library"}, {"Tonalith"}, {"library"}}, {}},
        {"several rooms", {{"MIDI Library"}, {"DJ Live"}, {"Instruments"}, {"Arranger"}, {"Tracks"}, {"Spiral"}},
         {"midi", "dj", "instruments", "arranger", "tracks", "spiral"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world->windows = c.windows;
        model.refreshOpenRooms();
        EXPECT_EQ(model.openIDs(), c.open);
    }
}

TEST(ToolDockModel, CapturesCountFromTheFirstRefreshAndNeverGoNegative) {
    test::application();
    auto world = std::make_shared<World>();
    world->captures = 5;
    ToolDockModel model(fakeSources(world));
    struct Step { std::size_t storeCount; long long captures; };
    // The first refresh takes the store's count as the launch count; the store may lose captures
    // (a capture file removed), and the dock then shows 0, not a negative count.
    const Step steps[] = {{5, 0}, {6, 1}, {9, 4}, {5, 0}, {2, 0}, {7, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.storeCount);
        world->captures = step.storeCount;
        model.refreshOpenRooms();
        EXPECT_EQ(model.capturesAtLaunch(), std::optional<long long>(5));
        EXPECT_EQ(model.captures(), step.captures);
    }
}

TEST(ToolDockModel, SoundingRoomsFollowEachPlayer) {
    test::application();
    auto world = std::make_shared<World>();
    ToolDockModel model(fakeSources(world));
    const ToolDockWindow playingExplorer{"Phylogenetic Explorer", false, false, true, true};
    const ToolDockWindow quietExplorer{"Phylogenetic Explorer", true, false, true, false};
    struct Case {
        const char* name;
        std::function<void(World&)> set;
        Room current;
        Ids playing;
    };
    const Case cases[] = {
        {"nothing sounding", [](World&) {}, Room::library, {}},
        {"Tracks graph without lanes", [](World& w) { w.tracksLanes = 0; }, Room::library, {}},
        {"Tracks graph with a lane", [](World& w) { w.tracksLanes = 1; }, Room::library, {"tracks"}},
        {"Devur output", [](World& w) { w.devur = true; }, Room::library, {"nodes"}},
        {"Arranger at work", [](World& w) { w.arranger = true; }, Room::library, {"arranger"}},
        {"a DJ deck", [](World& w) { w.dj = true; }, Room::library, {"dj"}},
        {"MIDI instrument player", [](World& w) { w.midiInstrument = true; }, Room::library, {"midi"}},
        {"drum machine", [](World& w) { w.drums = true; }, Room::sounds, {"instruments"}},
        {"instrument voice just above the floor", [](World& w) { w.engines = {{"lead", 0.00081}}; }, Room::library,
         {"instruments"}},
        {"instrument voice at the floor is silent", [](World& w) { w.engines = {{"lead", 0.0008}}; }, Room::library,
         {}},
        {"panel voice in Sounds", [](World& w) { w.engines = {{"panel-2", 0.5}}; }, Room::sounds, {"sounds"}},
        {"panel voice in Instruments", [](World& w) { w.engines = {{"panel-2", 0.5}}; }, Room::instruments,
         {"instruments"}},
        {"shared voice in Tracks", [](World& w) { w.engines = {{"default", 0.5}}; }, Room::tracks, {"instruments"}},
        {"shared voice at the floor", [](World& w) { w.engines = {{"default", 0.0008}, {"panel-1", 0}}; },
         Room::sounds, {}},
        {"a panel voice and an instrument voice in Sounds",
         [](World& w) { w.engines = {{"panel-1", 0.2}, {"bass", 0.2}}; }, Room::sounds, {"sounds", "instruments"}},
        {"Library preview", [](World& w) { w.libraryPreview = true; }, Room::dj, {"library"}},
        {"MIDI file preview in MIDI", [](World& w) { w.midiPreview = true; }, Room::midi, {"midi"}},
        {"MIDI file preview elsewhere", [](World& w) { w.midiPreview = true; }, Room::tracks, {"library"}},
        {"explorer preview, even from a hidden window", [=](World& w) { w.windows = {quietExplorer, playingExplorer}; },
         Room::library, {"phylo"}},
        {"explorer without a playing preview", [=](World& w) { w.windows = {quietExplorer}; }, Room::library, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *world = World{};
        c.set(*world);
        model.setCurrent(c.current);
        model.refreshPlayingRooms();
        EXPECT_EQ(model.playingIDs(), c.playing);
    }
}

TEST(ToolDockModel, AnUnchangedRefreshAnnouncesNothing) {
    test::application();
    auto world = std::make_shared<World>();
    ToolDockModel model(fakeSources(world));
    int openNotices = 0, playingNotices = 0, captureNotices = 0;
    QObject::connect(&model, &ToolDockModel::openIDsChanged, [&] { ++openNotices; });
    QObject::connect(&model, &ToolDockModel::playingIDsChanged, [&] { ++playingNotices; });
    QObject::connect(&model, &ToolDockModel::capturesChanged, [&] { ++captureNotices; });

    for (int i = 0; i < 3; ++i) {
        model.refreshOpenRooms();
        model.refreshPlayingRooms();
    }
    EXPECT_EQ(openNotices + playingNotices + captureNotices, 0);

    world->windows = {{"Tracks"}};
    world->dj = true;
    world->captures = 1;
    for (int i = 0; i < 3; ++i) {
        model.refreshOpenRooms();
        model.refreshPlayingRooms();
    }
    EXPECT_EQ(openNotices, 1);
    EXPECT_EQ(playingNotices, 1);
    EXPECT_EQ(captureNotices, 1);
    EXPECT_EQ(model.playingIDs(), Ids{"dj"});
}

TEST(ToolDockModel, StartFollowsWindowNoticesAndPollsTheSoundingRooms) {
    test::application();
    auto world = std::make_shared<World>();
    world->windows = {{"Spiral"}};
    world->captures = 3;
    ToolDockModel model(fakeSources(world));
    model.start();
    model.start();  // a second call changes nothing
    EXPECT_TRUE(model.isStarted());
    EXPECT_EQ(model.sessionStart(), world->sessionStart);
    EXPECT_EQ(model.openIDs(), Ids{"spiral"});  // refreshed once at start
    EXPECT_EQ(model.capturesAtLaunch(), std::optional<long long>(3));

    // A window notice refreshes the open rooms soon after, on the main thread.
    world->windows = {{"DJ Live"}};
    ASSERT_TRUE(world->windowNotice);
    world->windowNotice();
    EXPECT_TRUE(spinUntil([&] { return model.openIDs() == Ids{"dj"}; }));

    world->drums = true;
    EXPECT_TRUE(spinUntil([&] { return model.playingIDs() == Ids{"instruments"}; }));
}

TEST(ToolDockModel, LiveSourcesReadTheProgramsPlayersAndWindows) {
    test::application();
    ToolDockModel model(ToolDockSources::live());
    model.refreshPlayingRooms();
    EXPECT_TRUE(model.playingIDs().empty());

    {
        std::lock_guard guard(LayerPlayer::shared().lock);
        LayerPlayer::shared().graph = MixGraph{2};
    }
    DJEngine::shared().deckB.isPlaying = true;
    SynthVoiceEngine::named("panel-1")->lastPeak = 0.01;
    MIDIPreviewPlayer::shared().fallbackPlaying = true;
    model.setCurrent(Room::sounds);
    model.refreshPlayingRooms();
    EXPECT_EQ(model.playingIDs(), (Ids{"tracks", "dj", "sounds", "library"}));

    SynthVoiceEngine::named("panel-1")->lastPeak = 0;
    SynthVoiceEngine::named("shared")->lastPeak = 0.5;  // the shared engine is "default"
    {
        std::lock_guard guard(DrumMachineEngine::shared().paramLock);
        DrumMachineEngine::shared().params.running = true;
    }
    model.setCurrent(Room::midi);
    model.refreshPlayingRooms();
    EXPECT_EQ(model.playingIDs(), (Ids{"tracks", "dj", "instruments", "midi"}));

    QWidget sounds;
    sounds.setWindowTitle("Sounds");
    sounds.show();
    QWidget other;
    other.setWindowTitle("Tracks");
    model.refreshOpenRooms();
    EXPECT_EQ(model.openIDs(), Ids{"sounds"});
    sounds.showMinimized();
    model.refreshOpenRooms();
    EXPECT_TRUE(model.openIDs().empty());
}

}  // namespace
}  // namespace tl
