#pragma once
// The tool dock's one shared state: the dock's fixed entries, which room the main window shows,
// whether the dock is compact and the assistant pane shows, which entries have a window on screen,
// which rooms are sounding, and how many session captures were made since launch. The dock's views,
// the room switching and the assistant pane read it and redraw on its change signals; the quit
// guard and the automation hooks ask it what is sounding. Made on first use and kept for the life
// of the process. Main thread only: its timers and window notices are delivered there.
//
// A change signal is sent only when a value really changes, so the polling refreshes of an idle
// program send none and the dock does not redraw.
#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/HostClock.h"
#include "platform/Notifications.h"
#include "ui/shell/Room.h"
#include "ui/shell/ToolDockSources.h"

class QTimer;

namespace tl {

class ToolDockModel : public QObject {
    Q_OBJECT
public:
    // One entry of the dock.
    struct Tool {
        std::string id;                     // the room's raw value, or "vessa" for the assistant
        std::string name;                   // the label under the button
        std::optional<std::string> symbol;  // symbol image name
        std::optional<std::string> asset;   // image asset name, used when there is no symbol
        std::string help;                   // the tip: title, " — ", a line, the shortcut note
        std::optional<Room> room;           // the room it selects; none for the assistant
        std::function<bool(const ToolDockWindow&)> matches;  // the window belongs to this entry
    };

    // The process's model over the program's own services.
    static ToolDockModel& shared();

    explicit ToolDockModel(ToolDockSources sources, QObject* parent = nullptr);
    ~ToolDockModel() override;

    // ---- the published fields ----
    bool compact() const { return compact_; }
    void setCompact(bool compact);
    Room current() const { return current_; }
    void setCurrent(Room room);
    bool vessaVisible() const { return vessaVisible_; }
    void setVessaVisible(bool visible);
    // Ids of the entries that have a visible, not minimised window.
    const std::set<std::string>& openIDs() const { return openIDs_; }
    // Raw values of the rooms sounding now.
    const std::set<std::string>& playingIDs() const { return playingIDs_; }
    // Session captures made since the first refresh; never negative.
    long long captures() const { return captures_; }
    std::optional<long long> capturesAtLaunch() const { return capturesAtLaunch_; }
    WallClock::time_point sessionStart() const { return sessionStart_; }

    // The four groups of room entries (the dock draws a divider between groups), the assistant's
    // entry, and the developer entries (none in this program).
    const std::vector<std::vector<Tool>>& groups() const { return groups_; }
    const Tool& vessa() const { return vessa_; }
    const std::vector<Tool>& dev() const { return dev_; }
    // Every entry of the groups in order, then the assistant's, then the developer entries.
    std::vector<Tool> allTools() const;

    // Run once when the dock is installed: follows the window notices, refreshes the open rooms
    // every 2 seconds and the sounding rooms every 0.5 seconds, takes the session's start and
    // refreshes the open rooms once. Later calls do nothing.
    void start();
    bool isStarted() const { return started_; }

    void refreshOpenRooms();
    void refreshPlayingRooms();

signals:
    void compactChanged();
    void currentChanged();
    void vessaVisibleChanged();
    void openIDsChanged();
    void playingIDsChanged();
    void capturesChanged();
    void sessionStartChanged();

private:
    ToolDockSources sources_;
    bool compact_ = false;
    Room current_ = Room::library;
    bool vessaVisible_ = false;
    std::set<std::string> openIDs_;
    std::set<std::string> playingIDs_;
    long long captures_ = 0;
    std::optional<long long> capturesAtLaunch_;
    WallClock::time_point sessionStart_;
    std::vector<std::vector<Tool>> groups_;
    Tool vessa_;
    std::vector<Tool> dev_;
    bool started_ = false;
    bool openRefreshPending_ = false;
    QTimer* timer_ = nullptr;         // every 2 s: open rooms and captures
    QTimer* playingTimer_ = nullptr;  // every 0.5 s: sounding rooms
    Observation windowNotices_;
};

}  // namespace tl
