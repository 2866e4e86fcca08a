#include "ui/hive/HivePressDown.h"

#include <QAbstractButton>
#include <QMetaObject>

namespace tl {

namespace {

constexpr auto releaseGuard = std::chrono::milliseconds(150);

}  // namespace

HivePressDownStyle::HivePressDownStyle(QAbstractButton* button, std::function<void()> fire,
                                       std::function<void()> release, std::shared_ptr<PressLatch> latch)
    : QObject(button), button_(button), fire_(std::move(fire)), release_(std::move(release)), latch_(std::move(latch)) {
    button->installEventFilter(this);
    connect(button, &QAbstractButton::pressed, this, [this] { pressed(); });
    connect(button, &QAbstractButton::released, this, [this] { released(); });
}

bool HivePressDownStyle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            current_ = event->type();
            // The button handles the event right after this filter; forget it once that is done.
            QMetaObject::invokeMethod(this, [this] { current_ = QEvent::None; }, Qt::QueuedConnection);
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool HivePressDownStyle::currentEventIsKey() const {
    return current_ == QEvent::KeyPress || current_ == QEvent::KeyRelease;
}

void HivePressDownStyle::pressed() {
    if (!button_->isEnabled()) return;
    // The pointer came back into the button while dragging: not a new press.
    if (current_ == QEvent::MouseMove) return;
    // Qt also presses a button down for the space key; the keyboard acts on release instead.
    if (currentEventIsKey()) return;
    if (latch_->releaseFiredAt && std::chrono::steady_clock::now() - *latch_->releaseFiredAt < releaseGuard) return;
    latch_->fired = true;
    held_ = true;
    if (fire_) fire_();
}

void HivePressDownStyle::released() {
    if (!held_) return;
    held_ = false;
    if (release_) release_();
}

void HivePressDownStyle::releaseAction(const std::function<void()>& action) {
    if (!currentEventIsKey()) {
        if (latch_->fired) {
            latch_->fired = false;
            return;
        }
        latch_->releaseFiredAt = std::chrono::steady_clock::now();
    }
    if (action) action();
}

}  // namespace tl
