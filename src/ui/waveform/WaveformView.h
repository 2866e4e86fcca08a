#pragma once
// The overview of one sound that the audio editor shows while the open sound has a digest but no
// waveform pyramid yet: the digest's absolute peaks on a dark ground, with the selection, the
// playhead and a hover line. The whole width always shows the whole sound (no zoom, no scroll): the
// x of a time t is t / D × W with D = max(duration, 0.0001) seconds.
//
// A press places the playhead and reports it once through onPlayheadCommit; a drag selects from the
// press to the pointer; a drag that starts within edgeTolerance points of an edge of a non-empty
// selection moves only that edge (the lower edge when both are in reach). The selection and the
// playhead belong to the owner and are read and written through the bindings; an owner that changes
// them itself calls update(). Main thread.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "analysis/TimeRange.h"

namespace tl {

struct AudioDigest;

class WaveformView : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        std::function<TimeRange()> selection;
        std::function<void(TimeRange)> setSelection;  // always given lower end first
        std::function<double()> playhead;             // seconds
        std::function<void(double)> setPlayhead;
    };

    static constexpr double edgeTolerance = 6;  // points

    // onPlayheadCommit may be empty.
    WaveformView(const AudioDigest& digest, Bindings bindings,
                 std::function<void(double)> onPlayheadCommit = {}, QWidget* parent = nullptr);
    ~WaveformView() override;

    const AudioDigest& digest() const { return *digest_; }
    void setDigest(const AudioDigest& digest);

    // The time scale: D, and the conversions both ways at the view's current width. timeAt clamps x
    // into the view and answers 0 for a view of no width.
    double timeScale() const;
    double xAt(double seconds) const;
    double timeAt(double x) const;

    // The pointer's handling, in view coordinates; the mouse events call these. dragChanged gets
    // the press location and the current one, the first time with the press itself.
    void dragChanged(double startX, double currentX);
    void dragEnded();
    void hoverChanged(std::optional<double> x);

    std::optional<double> dragAnchorTime() const { return dragAnchorTime_; }
    std::optional<double> hoverX() const { return hoverX_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::unique_ptr<AudioDigest> digest_;
    Bindings bindings_;
    std::function<void(double)> onPlayheadCommit_;
    std::optional<double> dragAnchorTime_;
    std::optional<double> hoverX_;
    std::optional<double> pressX_;  // while the left button is down
};

}  // namespace tl
