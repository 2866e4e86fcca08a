#pragma once
// The window of an insert's plug-in: its own X11 window where it brings one (and runs in this
// process), else the generic panel of its controls, with a menu of its factory presets, handing
// every change back to whoever opened it. One window per insert id: closing hides it, and the
// next open shows it again unless the unit behind it changed (the Tracks player started or
// stopped playing that insert). The Tracks insert editors and the Devur plug-in cards open it; a
// Devur card passes lane 0, the master flag and slot 9999, an address no strip has, so its window
// always runs a unit of its own.
//
// Main thread only. Units are instantiated on a worker, and parameter changes may be reported on
// any thread; both come back to the main thread before they touch a window or the tables.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Notifications.h"
#include "tracks/InsertSpec.h"

class QComboBox;
class QTimer;
class QWidget;

namespace tl {

class PluginUnit;

class PluginWindowController : public QObject {
public:
    // Receives each edit: the insert id, the insert's values with every parameter's current value
    // (keyed by its address in decimal digits), and the unit's full state when it has one.
    using Commit = std::function<void(const std::string& insertId, const std::map<std::string, double>& params,
                                      const std::optional<std::vector<uint8_t>>& fullState)>;

    // Shows the insert's window, building it when needed. `lane` is not used when `onMaster` is set.
    static void open(const InsertSpec& spec, int lane, bool onMaster, int slot, Commit commit);

    // The window's controller for an insert id (shown or hidden); nullptr when there is none.
    static PluginWindowController* controllerFor(const std::string& insertId);
    // True while an open of that insert is under way.
    static bool isOpening(const std::string& insertId);

    // Informative texts of the two notices, after the insert's display name.
    static constexpr const char* kNoWindowText = " has no window of its own \u2014 its parameters are on the chip's editor.";
    static constexpr const char* kNotInstalledText = " is not installed on this Mac.";

    QWidget* window() const { return window_; }
    QWidget* editorView() const { return editorView_; }
    const std::shared_ptr<PluginUnit>& unit() const { return unit_; }
    bool isLive() const { return isLive_; }
    // Absent when the unit has no factory presets.
    QComboBox* presetPopup() const { return presetPopup_; }

    // The preset menu's action: applies the preset of the item at that index.
    void choosePreset(int itemIndex);
    // The window's close button: commits at once and hides the window (it is never closed this way).
    void windowShouldClose();

    ~PluginWindowController() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PluginWindowController(InsertSpec spec, std::shared_ptr<PluginUnit> unit, bool isLive, Commit commit);

    static std::map<std::string, PluginWindowController*>& openWindows();
    static std::set<std::string>& pendingOpens();
    static void requestView(const InsertSpec& spec, std::shared_ptr<PluginUnit> unit, bool isLive, Commit commit);
    static void didInstantiate(const InsertSpec& spec, std::shared_ptr<PluginUnit> unit, Commit commit);
    static void presentWindow(const InsertSpec& spec, std::shared_ptr<PluginUnit> unit, bool isLive, Commit commit);
    static void clearPendingOpen(const std::string& insertId);
    static void showNotice(const std::string& name, const char* text);

    bool buildWindow();
    void installPresetMenu();
    void observeParameters();
    void scheduleCommit();
    void commitNow();
    void tearDown();
    void showWindow();

    InsertSpec spec_;
    std::shared_ptr<PluginUnit> unit_;
    bool isLive_ = false;
    Commit commit_;
    std::optional<uint64_t> observer_;
    std::shared_ptr<PluginUnit> observedTree_;
    QTimer* pendingCommit_ = nullptr;
    QComboBox* presetPopup_ = nullptr;
    std::optional<Observation> graphObserver_;

    QWidget* window_ = nullptr;
    QWidget* editorView_ = nullptr;
    bool closingForGood_ = false;
};

}  // namespace tl
