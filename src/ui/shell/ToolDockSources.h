#pragma once
// What the tool dock model reads of the rest of the program: the windows on screen, the session
// store's captures, and the players whose sound marks a room as sounding. `live()` reads the
// program's own services; tests hand the model their own. Every function is called on the main
// thread.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/HostClock.h"
#include "platform/Notifications.h"

class QWidget;

namespace tl {

// One top-level window of the application, as the dock sees it.
struct ToolDockWindow {
    std::string title;
    bool visible = true;
    bool miniaturized = false;
    // The window is the phylogenetic explorer's.
    bool explorer = false;
    // For an explorer window: one of the keys it has started a preview of is still playing.
    bool explorerPreviewPlaying = false;
};

// How the dock sees one top-level widget of the application.
ToolDockWindow describeWindow(const QWidget& widget);

// The last output peak of one synth voice engine, by its voice name.
struct SynthEnginePeak {
    std::string name;
    double lastPeak = 0;  // linear
};

struct ToolDockSources {
    // Every top-level window, in the application's order.
    std::function<std::vector<ToolDockWindow>()> windows;
    // Calls back whenever a window becomes or stops being key, closes, is minimised or restored;
    // the callback runs while the notice is delivered. Lasts as long as the returned token.
    std::function<Observation(std::function<void()>)> observeWindowNotices;

    // The session store's captures (their count) and its start.
    std::function<std::size_t()> sessionCaptureCount;
    std::function<WallClock::time_point()> sessionStartedAt;

    // LayerPlayer: the lane count of the mix graph being played, read under the player's lock; 0
    // without a graph.
    std::function<std::size_t()> tracksLaneCount;
    // FlowGraph: the Devur preview is playing the patch's output.
    std::function<bool()> devurOutputPlaying;
    // ArrangerSession: busy or running.
    std::function<bool()> arrangerActive;
    // DJEngine: deck A or deck B is playing.
    std::function<bool()> djDeckPlaying;
    // MIDIInstrumentPlayer: playing.
    std::function<bool()> midiInstrumentPlaying;
    // SynthVoiceEngine: every engine, the shared one ("default") included.
    std::function<std::vector<SynthEnginePeak>()> synthEnginePeaks;
    // DrumMachineEngine: its parameters say running, read under its parameter lock.
    std::function<bool()> drumMachineRunning;
    // The Library list's quick preview is playing.
    std::function<bool()> libraryPreviewPlaying;
    // MIDIPreviewPlayer: its sequencer or its fallback player is playing.
    std::function<bool()> midiPreviewPlaying;

    // The program's own services.
    static ToolDockSources live();
};

}  // namespace tl
