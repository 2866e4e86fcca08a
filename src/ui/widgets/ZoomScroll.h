#pragma once
// The bar under a horizontal timeline that shows and changes its zoom (pixels per second) and its
// scroll position: an optional slider (a dark capsule track with a lighter thumb), Zoom Out and
// Zoom In buttons (keys "-" and "="), and optional Fit (key "0") and 100% buttons. The thumb's width
// stands for the zoom on a logarithmic scale between the owner's limits, its place for the scroll
// offset; dragging its middle scrolls, dragging an end zooms, pressing the track beside it jumps
// there, and a trackpad pinch zooms. The arithmetic is in ZoomScrollMath.
//
// The bar owns no timeline: it reads and writes the owner's values through the bindings and tells
// the owner through the actions. An owner that changes the zoom or scroll itself calls
// timelineChanged(), so that the bar redraws and lights up. The bar brightens and rises 2 pixels
// while the pointer is over it, while it is dragged and for 0.6 s after any change of zoom or scroll,
// in the current Hive scheme's colours read at every paint. Main thread.
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/widgets/ZoomScrollMath.h"

class QAbstractButton;
class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

namespace tl {

class ZoomScroll : public QWidget {
    Q_OBJECT
public:
    using DragMode = ZoomScrollDragMode;

    struct Bindings {
        std::function<double()> pixelsPerSecond;
        std::function<void(double)> setPixelsPerSecond;
        std::function<QPointF()> scrollOffset;          // the bar reads and writes x and keeps y
        std::function<void(QPointF)> setScrollOffset;
        // The timeline's scroll area, or none: its viewport's width is the visible width, and it is
        // scrolled directly when setScrollX is absent.
        std::function<QAbstractScrollArea*()> timelineScrollView;
        std::function<double()> totalTimelineSeconds;
        double minPPS = 1;  // the two zoom limits, in either order
        double maxPPS = 1;
        // (old pixels per second, new, discrete): true for steps and a pinch's end, false while
        // dragging or pinching.
        std::function<void(double, double, bool)> onZoom;
        // When present, the bar scrolls only through it; the flag is true for the scroll to the start
        // after Fit.
        std::function<void(double, bool)> setScrollX;
        bool showSlider = true;
        std::function<void()> fitAction;        // when present, a Fit button is shown
        std::function<void()> oneToOneAction;   // when present, a 100% button is shown
        std::function<void(bool)> onZoomDraggingChanged;  // true when an edge drag starts, false at its end
    };

    explicit ZoomScroll(Bindings bindings, QWidget* parent = nullptr);
    ~ZoomScroll() override;

    // The owner changed the zoom or the scroll offset: redraw, and keep the bar lit for 0.6 s more.
    void timelineChanged();

    void zoomStep(bool zoomIn);
    double niceSecondsPerPixel(bool zoomIn, double secondsPerPixel) const;
    void scrollTo(double x, bool flag);
    void markScrollingOrZooming();

    // The slider drag: where it began in the slider and how far it has moved across since.
    void dragChanged(QPointF start, double tx);
    void dragEnded();
    // The pinch: its scale since it began.
    void pinchChanged(double scale);
    void pinchEnded();

    bool isHovering() const { return hovering_; }
    bool isSliding() const { return sliding_; }
    bool isScrollingOrZooming() const { return scrollingOrZooming_; }
    bool isActive() const { return hovering_ || sliding_ || scrollingOrZooming_; }
    std::optional<DragMode> activeDrag() const { return activeDrag_; }

    // The timeline as the slider sees it now, and the thumb drawn for it.
    ZoomScrollMath::Timeline timeline() const;
    ZoomScrollMath::Thumb thumb() const;
    ZoomScrollMath::Limits limits() const { return ZoomScrollMath::Limits::of(bindings_.minPPS, bindings_.maxPPS); }

    QWidget* slider() const;
    QAbstractButton* zoomOutButton() const { return zoomOut_; }
    QAbstractButton* zoomInButton() const { return zoomIn_; }
    QAbstractButton* fitButton() const { return fit_; }            // null without fitAction
    QAbstractButton* oneToOneButton() const { return oneToOne_; }  // null without oneToOneAction

    // 0 idle … 1 active, eased: how far the bar has risen and grown.
    double activeness() const;
    // 0 … 1 eased: how far the bar shows the pointer over it or a drag in progress.
    double engagement() const;
    // The thumb's fill opacity: 1 hovered or sliding, 0.9 only scrolling or zooming, 0.75 idle.
    double thumbOpacity() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    class Slider;
    class Button;
    class Divider;

    double pps() const;
    QPointF offset() const;
    QAbstractScrollArea* scrollView() const;
    void setPPS(double pps);
    void setHovering(bool hovering);
    void setSliding(bool sliding);
    void lookChanged();
    void runFit();
    void runOneToOne();

    Bindings bindings_;
    Slider* slider_ = nullptr;
    QAbstractButton* zoomOut_ = nullptr;
    QAbstractButton* zoomIn_ = nullptr;
    QAbstractButton* fit_ = nullptr;
    QAbstractButton* oneToOne_ = nullptr;

    bool hovering_ = false;
    bool sliding_ = false;
    bool scrollingOrZooming_ = false;
    QTimer* scrollingOrZoomingOff_ = nullptr;  // the pending end of the lit look; one at a time
    QVariantAnimation* scrollingLook_ = nullptr;  // eases 0.2 s
    QVariantAnimation* engagedLook_ = nullptr;    // eases 0.1 s
    double scrollingAmount_ = 0;  // the eased values of the two looks, 0 … 1
    double engagedAmount_ = 0;

    std::optional<double> pinchBasePPS_;
    std::optional<DragMode> activeDrag_;
    double dragStartPPS_ = 0;
    double dragStartScrollX_ = 0;

    // The last zoom and offset the bar saw, to notice changes.
    double seenPPS_ = 0;
    QPointF seenOffset_;
};

}  // namespace tl
