// The live side of the quick preview: clicks and drags that set a play position or a selection,
// the translucent selection box, the playback cursor that follows the player, the counter loop
// that moves it, the playback calls the application drives, and the player's reports forwarded
// to the view's delegate on the main thread.
#include <QEvent>
#include <QMouseEvent>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/Queue.h"
#include "px/PXAudioCursorWindow.h"
#include "px/PXAudioPlayer.h"
#include "px/PXQuickPreviewView.h"

namespace px {

// Receives the player's reports on any thread and hands them to the view on the main thread,
// holding the view weakly.
struct PXQuickPreviewView::PlayerBridge : PXAudioPlayerDelegate {
    QPointer<PXQuickPreviewView> view;

    void audioUnitAudioPlayerDidLoop(PXAudioPlayer&, int64_t loopCount) override {
        QPointer<PXQuickPreviewView> target = view;
        tl::onMain([target, loopCount] {
            if (!target) return;
            if (auto delegate = target->delegate()) delegate->quickPreviewViewAudioPlayerDidLoop(target, loopCount);
        });
    }
    void audioUnitAudioPlayerDidPlay(PXAudioPlayer&) override {
        QPointer<PXQuickPreviewView> target = view;
        tl::onMain([target] {
            if (!target) return;
            if (auto delegate = target->delegate()) delegate->quickPreviewViewAudioPlayerDidPlay(target);
        });
    }
    void audioUnitAudioPlayerDidStop(PXAudioPlayer&) override {
        QPointer<PXQuickPreviewView> target = view;
        tl::onMain([target] {
            if (!target) return;
            if (target->audioPlayer_) target->moveCursor(target->audioPlayer_->startTime());
            if (auto delegate = target->delegate()) delegate->quickPreviewViewAudioPlayerDidStop(target);
        });
    }
};

// Read by the counter loop on its own queue; the loop holds these, never the view.
struct PXQuickPreviewView::CounterFlags {
    std::atomic<bool> endCounterNow{false};
    std::atomic<bool> counterTicking{false};
};

void PXQuickPreviewView::createPlayer() {
    if (!playerBridge_) {
        playerBridge_ = std::make_shared<PlayerBridge>();
        playerBridge_->view = this;
    }
    audioPlayer_ = std::make_shared<PXAudioPlayer>(std::filesystem::path(filename_));
    audioPlayer_->setDelegate(playerBridge_);
    // The raw stored value; the decibel mapping belongs to audioPlayerSetVolume alone.
    audioPlayer_->setVolume(float(volume_));
}

// ---- the counter loop ----

void PXQuickPreviewView::createCounter() {
    counterFlags_ = std::make_shared<CounterFlags>();
    counterWorkQueue_ = std::make_unique<tl::Queue>("com.quorlaudio.counter_work_queue");
    std::shared_ptr<CounterFlags> flags = counterFlags_;
    QPointer<PXQuickPreviewView> weak(this);
    counterWorkQueue_->async([flags, weak] {
        while (!flags->endCounterNow.load()) {
            if (flags->counterTicking.load()) {
                tl::onMain([weak] {
                    if (weak && weak->audioPlayer_ && weak->audioPlayer_->isPlaying())
                        weak->moveCursor(weak->audioPlayer_->currentTime());
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
}

void PXQuickPreviewView::endCounterThread() {
    if (counterFlags_) counterFlags_->endCounterNow = true;
    counterWorkQueue_.reset();
}

void PXQuickPreviewView::startCounter() {
    counterFlags_->counterTicking = true;
    moveCursor(audioPlayerCurrentTime());
}

void PXQuickPreviewView::stopCounter() {
    counterFlags_->counterTicking = false;
    moveCursor(audioPlayerCurrentTime());
}

// ---- playback ----

float PXQuickPreviewView::volumeGain(double volume) {
    const double v = std::min(volume, 1.0);
    if (v <= 0) return 0;
    const double decibels = v >= 0.5 ? (v - 0.5) * 24 - 12 : v * 96 - 60;
    return float(std::pow(10.0, decibels / 20));
}

void PXQuickPreviewView::audioPlayerPlay() {
    if (!audioPlayer_) return;
    audioPlayer_->play();
    startCounter();
}

void PXQuickPreviewView::audioPlayerPause() {
    if (!audioPlayer_) return;
    audioPlayer_->stop();
    startCounter();
}

void PXQuickPreviewView::audioPlayerPlayFromStart() {
    if (audioPlayer_) audioPlayer_->playFromStart();
}

void PXQuickPreviewView::audioPlayerPlayKey(int64_t key) {
    if (!audioPlayer_) return;
    audioPlayerSetKey(key);
    audioPlayer_->play();
    startCounter();
}

void PXQuickPreviewView::audioPlayerSetKey(int64_t key) {
    if (!audioPlayer_) return;
    audioPlayer_->stop();
    audioPlayer_->setVarispeedRate(float(std::pow(2.0, double(key - 12) / 12.0)));
}

bool PXQuickPreviewView::audioPlayerIsPlaying() const { return audioPlayer_ && audioPlayer_->isPlaying(); }
bool PXQuickPreviewView::audioPlayerIsLooping() const {
    return audioPlayer_ && audioPlayer_->loop() == PXAudioPlayerLoopMode::looping;
}
bool PXQuickPreviewView::audioPlayerStoppedAtEnd() const { return audioPlayer_ && audioPlayer_->stoppedAtEnd(); }

void PXQuickPreviewView::audioPlayerSetLooping(bool looping) {
    if (audioPlayer_) audioPlayer_->setLoop(looping ? PXAudioPlayerLoopMode::looping : PXAudioPlayerLoopMode::playOnce);
}

void PXQuickPreviewView::audioPlayerSetVolume(double volume) {
    volume_ = volume;
    if (audioPlayer_) audioPlayer_->setVolume(volumeGain(volume));
}

void PXQuickPreviewView::audioPlayerSetCurrentTime(double seconds) { audioPlayerSetCurrnetSeconds(seconds); }

void PXQuickPreviewView::audioPlayerSetCurrnetSeconds(double seconds) {
    if (audioPlayer_) audioPlayer_->setCurrentTime(seconds);
}

double PXQuickPreviewView::audioPlayerCurrentTime() const { return audioPlayer_ ? audioPlayer_->currentTime() : 0; }
double PXQuickPreviewView::audioPlayerDuration() const { return audioPlayer_ ? audioPlayer_->durationSeconds() : 0; }

// ---- the cursor ----

void PXQuickPreviewView::moveCursor(double seconds) {
    currentSeconds_ = seconds;
    if (drawMode_ >= PXPreviewDrawModeRendering && !mouseIsDown_) layoutCursor();
}

void PXQuickPreviewView::removePlaybackCursor() {
    if (cursor_) cursor_->removeCurosrFromWindow(window());
}

void PXQuickPreviewView::disablePlaybackCursor() {
    removePlaybackCursor();
    delete cursor_;
    cursor_ = nullptr;
}

bool PXQuickPreviewView::cursorShowing() const {
    return cursor_ && cursor_->cursorParentWindow() && cursor_->alpha() > 0.01;
}

void PXQuickPreviewView::setCursorCovered(bool covered) {
    cursorCovered_ = covered;
    layoutCursor();
}

void PXQuickPreviewView::layoutCursor() {
    if (!cursor_) return;
    const bool visible = isVisible() && window() != nullptr;
    if (drawMode_ != PXPreviewDrawModeRendered || cursorCovered_ || !visible) {
        cursor_->hideUntilMove();
        return;
    }
    cursor_->addCurosrToWindow(window());
    const QRectF area = waveformAreaRect();
    // The area's top-left corner in the window (Qt's y grows downwards; the area is symmetric).
    const QPointF origin = mapTo(window(), area.topLeft());
    const double w = area.width();
    double offset = 0;
    if (mouseIsDown_) {
        offset = originalLength_ ? w * hitPos_ / originalLength_ : 0;
    } else if (currentSeconds_ > 0 && totalTimeInSeconds_ > 0) {
        offset = currentSeconds_ * w / totalTimeInSeconds_;
    }
    offset = std::min(offset, w);
    if (hasSelection()) {
        const double start = std::floor(convertPreviewToPoint(double(selectionStartLocation_)));
        const double end = start + std::floor(convertPreviewToPoint(double(selectionEndLocation_)) - start) - 1;
        if (offset > end) offset = start;
    }
    cursor_->setNewPoint(QPointF(origin.x() + offset - 1, origin.y()), area.height());
}

// ---- the selection ----

double PXQuickPreviewView::absoluteSelectionStartLocation() const {
    if (!hasSelection()) return 0;
    return convertPointToActual(convertPreviewToPoint(double(selectionStartLocation_)));
}

double PXQuickPreviewView::absoluteSelectionEndLocation() const {
    if (!hasSelection()) return originalLength_;
    return convertPointToActual(convertPreviewToPoint(double(selectionEndLocation_)));
}

void PXQuickPreviewView::resetSelection() {
    if (hasSelection() && !mouseIsDown_) hitPos_ = 0;
    selectionStartLocation_ = selectionEndLocation_ = 0;
    isSelectingRange_ = false;
    selectionDirection_ = 0;
    updateSelectionBox();
}

void PXQuickPreviewView::updateSelectionBox() {
    if (!selectionView_) return;
    if (hasSelection()) {
        const QRectF area = waveformAreaRect();
        const double start = std::floor(convertPreviewToPoint(double(selectionStartLocation_)));
        const double width = std::floor(convertPreviewToPoint(double(selectionEndLocation_)) - start) + 1;
        selectionView_->setGeometry(int(start + area.x()), int(area.y()), int(width), int(area.height()));
        selectionView_->show();
    } else {
        selectionView_->setGeometry(0, 0, 0, 0);
        selectionView_->hide();
    }
    layoutCursor();
}

double PXQuickPreviewView::rightBoundaryForStyle() const {
    if (waveformStyle_ != 0) return previewFloatsLinearSize_;
    const QRectF area = waveformAreaRect();
    return area.x() + area.width();
}

void PXQuickPreviewView::selectionToolHitControl(double viewX) {
    const int64_t points = previewFloatsLinearSize_;
    // A press in the margin left of the area selects from the sound's start.
    const int64_t p = convertPointToPreview(std::max(0.0, viewX - waveformAreaRect().x()));
    if (p >= points) return;
    if (!isSelectingRange_) {
        isSelectingRange_ = true;
        selectionStartLocation_ = selectionEndLocation_ = p;
        selectionDirection_ = 2;
    } else if (selectionDirection_ == 1) {
        if (p > selectionEndLocation_) {
            selectionStartLocation_ = selectionEndLocation_;
            selectionEndLocation_ = p;
            selectionDirection_ = 2;
        } else {
            selectionStartLocation_ = p;
        }
    } else if (selectionDirection_ == 2) {
        if (p < selectionStartLocation_) {
            selectionEndLocation_ = selectionStartLocation_;
            selectionStartLocation_ = p;
            selectionDirection_ = 1;
        } else {
            selectionEndLocation_ = p;
        }
    } else if (selectionDirection_ == 3) {
        if (p < selectionStartLocation_ + (selectionEndLocation_ - selectionStartLocation_) / 2) {
            selectionStartLocation_ = p;
            selectionDirection_ = 1;
        } else {
            selectionEndLocation_ = p;
            selectionDirection_ = 2;
        }
    }
    hitPos_ = convertPointToActual(convertPreviewToPoint(double(selectionStartLocation_)));
    updateSelectionBox();
}

void PXQuickPreviewView::setPlayRange() {
    if (!hasSelection()) return;
    hitPos_ = absoluteSelectionStartLocation();
    if (audioPlayer_)
        audioPlayer_->setStartTime(convertActualToSeconds(absoluteSelectionStartLocation()),
                                   convertActualToSeconds(absoluteSelectionEndLocation()));
    layoutCursor();
}

// ---- the mouse ----
// A press either waits for its first drag (a selection) or release (a click); the drag then runs
// until the release, as one tracking sequence.

void PXQuickPreviewView::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || drawMode_ == PXPreviewDrawModeIdle || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mouseIsDown_ = true;
    audioPlayerWasPlaying_ = audioPlayerIsPlaying();
    if (audioPlayer_) audioPlayer_->stop();
    counterFlags_->counterTicking = false;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    lastMouseLoc_ = mouseLoc_;
    mouseLoc_ = pressLoc_ = event->position();
    anchorPending_ = false;
    if (mouseLoc_.x() < 0 || mouseLoc_.x() >= rightBoundaryForStyle()) {
        mouseIsDown_ = false;
        return;
    }
    if (!shift && !control) {
        const double offset = std::max(0.0, std::floor(mouseLoc_.x() - waveformAreaRect().x()));
        hitPos_ = convertPointToActual(offset);
        resetSelection();
        pendingPlainPress_ = true;
        anchorPending_ = true;
        return;
    }
    draggingSelection_ = totalTimeInSeconds_ > 0.1;
    if (draggingSelection_) {
        if (hasSelection() && shift) {
            selectionDirection_ = 3;
            selectionToolHitControl(mouseLoc_.x());
        } else if (hasSelection() && control) {
            resetSelection();
        }
        anchorPending_ = !hasSelection();
    } else {
        pendingPlainPress_ = true;
    }
}

void PXQuickPreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !mouseIsDown_) return;
    lastMouseLoc_ = mouseLoc_;
    mouseLoc_ = event->position();
    if (pendingPlainPress_) {
        pendingPlainPress_ = false;
        // Sounds of 0.1 s or shorter take no selection: the drag only ends the press.
        if (!(totalTimeInSeconds_ > 0.1)) {
            pendingPlainPress_ = true;
            return;
        }
        draggingSelection_ = true;
    }
    if (!draggingSelection_) return;
    if (anchorPending_) {
        anchorPending_ = false;
        selectionToolHitControl(pressLoc_.x());
    }
    if (mouseLoc_.x() >= 0 && mouseLoc_.x() <= rightBoundaryForStyle()) selectionToolHitControl(mouseLoc_.x());
}

void PXQuickPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mouseIsDown_) return;
    lastMouseLoc_ = mouseLoc_;
    mouseLoc_ = event->position();
    finishPress();
}

void PXQuickPreviewView::finishPress() {
    if (draggingSelection_) {
        setPlayRange();
        // A selection no wider than the channel count is a slip of the hand, not a range.
        if (isSelectingRange_ && selectionEndLocation_ - selectionStartLocation_ <= int64_t(numberOfChannels_)) {
            isSelectingRange_ = false;
            selectionStartLocation_ = selectionEndLocation_ = 0;
            selectionDirection_ = 0;
            updateSelectionBox();
        }
    }
    pendingPlainPress_ = draggingSelection_ = false;
    if (hasSelection()) {
        if (audioPlayerWasPlaying_) audioPlayerPlay();
    } else {
        const double seconds = convertActualToSeconds(std::floor(hitPos_));
        if (audioPlayer_) audioPlayer_->setCurrentTime(seconds);
        if (audioPlayerWasPlaying_) {
            audioPlayerPlay();
        } else {
            mouseIsDown_ = false;
            moveCursor(seconds);
        }
    }
    mouseIsDown_ = false;
}

// ---- window changes ----

bool PXQuickPreviewView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentAboutToChange:
            if (cursor_) cursor_->removeCurosrFromWindow(window());
            hideProgressIndicator();
            break;
        case QEvent::ParentChange:
            if (cursor_ && filename_.size()) cursor_->addCurosrToWindow(window());
            break;
        case QEvent::Hide:
            if (cursor_) cursor_->hideUntilMove();
            break;
        case QEvent::Show:
            layoutCursor();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

}  // namespace px
