#include "ui/shell/ToolDockSources.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <memory>
#include <mutex>

#include "devur/FlowGraph.h"
#include "dj/DJEngine.h"
#include "foundation/SessionStore.h"
#include "instruments/DrumMachineEngine.h"
#include "instruments/SynthVoiceEngine.h"
#include "midi/MIDIInstrumentPlayer.h"
#include "midi/MIDIPreviewPlayer.h"
#include "music/ArrangerSession.h"
#include "px/PXQuickPreviewView.h"
#include "tracks/LayerPlayer.h"
#include "ui/library/AudioListViewController.h"
#include "ui/shell/RoomWindow.h"

namespace tl {
namespace {

std::vector<ToolDockWindow> applicationWindows() {
    std::vector<ToolDockWindow> windows;
    if (!qApp) return windows;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow()) windows.push_back(describeWindow(*widget));
    return windows;
}

// Sees the window notices the dock follows on every top-level window of the application: a window
// becoming active or inactive (key), closing or hiding, minimised or restored, and shown.
class WindowNoticeFilter : public QObject {
public:
    explicit WindowNoticeFilter(std::function<void()> notice) : notice_(std::move(notice)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Close:
        case QEvent::Hide:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) notice_();
            break;
        default: break;
        }
        return false;
    }

private:
    std::function<void()> notice_;
};

Observation observeApplicationWindows(std::function<void()> notice) {
    if (!qApp) return {};
    auto* filter = new WindowNoticeFilter(std::move(notice));
    qApp->installEventFilter(filter);
    return Observation([filter] {
        if (qApp) qApp->removeEventFilter(filter);
        delete filter;
    });
}

}  // namespace

ToolDockWindow describeWindow(const QWidget& widget) {
    ToolDockWindow window;
    window.title = widget.windowTitle().toStdString();
    window.visible = widget.isVisible();
    window.miniaturized = widget.isMinimized();
    // The explorer's map is not in this build; its window (a notice) is known by its title.
    window.explorer = window.title == explorerWindowTitle;
    return window;
}

ToolDockSources ToolDockSources::live() {
    ToolDockSources sources;
    sources.windows = applicationWindows;
    sources.observeWindowNotices = observeApplicationWindows;
    sources.sessionCaptureCount = [] { return SessionStore::shared().captures().size(); };
    sources.sessionStartedAt = [] { return SessionStore::shared().startedAt(); };
    sources.tracksLaneCount = []() -> std::size_t {
        LayerPlayer& player = LayerPlayer::shared();
        std::lock_guard guard(player.lock);
        return player.graph ? player.graph->laneCount : 0;
    };
    sources.devurOutputPlaying = [] { return FlowGraph::shared().isOutputPlaying(); };
    sources.arrangerActive = [] {
        const ArrangerSession& session = ArrangerSession::shared();
        return session.busy || session.running;
    };
    sources.djDeckPlaying = [] {
        const DJEngine& engine = DJEngine::shared();
        return engine.deckA.isPlaying.load() || engine.deckB.isPlaying.load();
    };
    sources.midiInstrumentPlaying = [] { return MIDIInstrumentPlayer::shared().isPlaying.load(); };
    sources.synthEnginePeaks = [] {
        std::vector<SynthEnginePeak> peaks;
        for (const auto& [name, engine] : SynthVoiceEngine::allEngines())
            peaks.push_back({name, engine->lastPeak.load(std::memory_order_relaxed)});
        return peaks;
    };
    sources.drumMachineRunning = [] {
        DrumMachineEngine& drums = DrumMachineEngine::shared();
        std::lock_guard guard(drums.paramLock);
        return drums.params.running;
    };
    sources.libraryPreviewPlaying = [] {
        const AudioListViewController* list = AudioListViewController::current();
        return list && list->audioQuickPreview() && list->audioQuickPreview()->audioPlayerIsPlaying();
    };
    sources.midiPreviewPlaying = [] { return MIDIPreviewPlayer::shared().isPlaying(); };
    return sources;
}

}  // namespace tl
