#pragma once
// The arithmetic of the zoom and scroll bar, apart from any widget. The zoom (pixels per second, p)
// lives between two limits lo ≤ hi; the thumb's width stands for the zoom on a logarithmic scale
// (the whole track at lo, minWindowWidth at hi), its position for the scroll offset within the
// scrollable width C − V (content width C = max(T × p, 1), visible width V). Zoom steps follow the
// 1-2-5 ladder of seconds per pixel. Logarithms of limits at or below 0.001 take 0.001. Widths and
// offsets are in logical pixels. Plain values; any thread.
#include <optional>

namespace tl {

enum class ZoomScrollDragMode {
    leftEdge,   // the drag zooms by moving the thumb's left end
    rightEdge,  // the drag zooms by moving the thumb's right end
    window,     // the drag moves the whole thumb and so scrolls
};

namespace ZoomScrollMath {

inline constexpr double edgeHandleWidth = 10;
inline constexpr double hitSlop = 6;
inline constexpr double minWindowWidth = 24;  // the thumb's width at the upper zoom limit

struct Limits {
    double lo = 0;
    double hi = 0;
    // The owner's two limits in either order.
    static Limits of(double a, double b);
    double clamp(double pps) const;
};

// The next value of the 1-2-5 ladder clearly below (zoom in) or above (zoom out) x, with x and the
// result kept within 1/hi … 1/lo seconds per pixel.
double niceSecondsPerPixel(bool zoomIn, double secondsPerPixel, Limits limits);
// The zoom one Zoom In or Zoom Out press gives from `pps`.
double zoomStep(bool zoomIn, double pps, Limits limits);

// The thumb's width on a track `trackWidth` wide at zoom `pps`.
double thumbWidth(double trackWidth, double pps, Limits limits);

struct Timeline {
    double trackWidth = 0;     // W: the slider's width
    double visibleWidth = 0;   // V: the timeline's visible width
    double totalSeconds = 0;   // T
    double pixelsPerSecond = 0;
    double scrollX = 0;
    double contentWidth() const;     // C = max(T × p, 1)
    double scrollableWidth() const;  // max(0, C − V)
};

struct Thumb {
    double left = 0;
    double right = 0;
    double width() const { return right - left; }
};

Thumb thumb(const Timeline& timeline, Limits limits);

// What a press at x on the track starts; `jump` when it lies beside the thumb.
struct DragStart {
    ZoomScrollDragMode mode = ZoomScrollDragMode::window;
    bool jump = false;
};
DragStart dragStart(double x, const Thumb& thumb);

// The scroll offset that centres the thumb under a press at x beside it.
double jumpScrollX(double x, const Timeline& timeline, const Thumb& thumb);

// The zoom an edge drag gives after moving the pointer tx from where it began at zoom startPPS.
double edgeDragZoom(ZoomScrollDragMode mode, double tx, double startPPS, double trackWidth, Limits limits);

// The scroll offset a drag of the thumb's middle gives after moving tx from startScrollX; none
// when the thumb cannot travel or the timeline cannot scroll.
std::optional<double> windowDragScrollX(double tx, double startScrollX, const Timeline& timeline, const Thumb& thumb);

}  // namespace ZoomScrollMath

}  // namespace tl
