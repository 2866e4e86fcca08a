#pragma once
// Buttons that act when the mouse goes down rather than when it comes up (transport and trigger
// buttons, where a click's latency matters), without acting a second time when it comes up.
//
// HivePressDownStyle watches one button: when a mouse press makes it down it runs `fire`, unless
// the button is disabled, the pointer re-entered it while dragging, or the button's release-time
// action ran less than 0.15 s ago; when that press ends it runs `release`, if given. The button's
// own release-time action (clicked) goes through releaseAction(), which the latch keeps from
// repeating what the press already did:
//   - from the keyboard (space on a focused button): the action runs, the latch untouched;
//   - otherwise, after a press that fired: the latch is cleared and nothing runs;
//   - otherwise (a click the press skipped, an accessibility press): the time is noted and the
//     action runs, so a press in the next 0.15 s cannot act twice for the same gesture.
// One PressLatch belongs to one button. Main thread.
#include <QEvent>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace tl {

struct PressLatch {
    bool fired = false;  // a press-down acted; the next release-time action only clears this
    std::optional<std::chrono::steady_clock::time_point> releaseFiredAt;  // the last release-time action
};

class HivePressDownStyle : public QObject {
public:
    HivePressDownStyle(QAbstractButton* button, std::function<void()> fire, std::function<void()> release,
                       std::shared_ptr<PressLatch> latch);

    // What the button's clicked() runs for a press-down button.
    void releaseAction(const std::function<void()>& action);

    bool held() const { return held_; }
    PressLatch& latch() const { return *latch_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pressed();
    void released();
    bool currentEventIsKey() const;

    QAbstractButton* button_;
    std::function<void()> fire_;
    std::function<void()> release_;
    std::shared_ptr<PressLatch> latch_;
    bool held_ = false;
    // The input event the button is handling now (None between events): Qt's stand-in for the
    // application's current event, which tells a drag and a key from a click.
    QEvent::Type current_ = QEvent::None;
};

}  // namespace tl
