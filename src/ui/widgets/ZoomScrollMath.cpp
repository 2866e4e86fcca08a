#include "ui/widgets/ZoomScrollMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tl::ZoomScrollMath {

namespace {

// The smallest zoom the logarithmic scale reaches down to.
constexpr double floorPPS = 0.001;

double logLo(Limits limits) { return std::log(limits.lo > floorPPS ? limits.lo : floorPPS); }
double logHi(Limits limits) { return std::log(std::max(limits.hi, floorPPS)); }

// Clamps without the precondition of std::clamp: a range turned upside down gives its lower end.
double within(double x, double lo, double hi) { return std::max(lo, std::min(x, hi)); }

// The seconds-per-pixel range of the limits; a lower limit at or below 0 leaves it open above.
double shortestSPP(Limits limits) { return 1 / limits.hi; }
double longestSPP(Limits limits) {
    return limits.lo > 0 ? 1 / limits.lo : std::numeric_limits<double>::infinity();
}

}  // namespace

Limits Limits::of(double a, double b) { return {std::min(a, b), std::max(a, b)}; }

double Limits::clamp(double pps) const { return within(pps, lo, hi); }

double niceSecondsPerPixel(bool zoomIn, double secondsPerPixel, Limits limits) {
    const double x = within(secondsPerPixel, shortestSPP(limits), longestSPP(limits));
    if (!(x > 0) || !std::isfinite(x)) return x;
    const double d = std::pow(10.0, std::floor(std::log10(x)));
    const double m = x / d;
    double result;
    if (zoomIn) {
        if (m > 5.000000001) result = 5 * d;
        else if (m > 2.000000001) result = 2 * d;
        else if (m > 1.000000001) result = d;
        else result = 0.5 * d;
    } else {
        if (m < 1.999999999) result = 2 * d;
        else if (m < 4.999999999) result = 5 * d;
        else result = 10 * d;
    }
    return within(result, shortestSPP(limits), longestSPP(limits));
}

double zoomStep(bool zoomIn, double pps, Limits limits) {
    const double s = within(1 / pps, shortestSPP(limits), longestSPP(limits));
    return limits.clamp(1 / niceSecondsPerPixel(zoomIn, s, limits));
}

double thumbWidth(double trackWidth, double pps, Limits limits) {
    const double span = logHi(limits) - logLo(limits);
    const double z = (std::log(std::max(pps, floorPPS)) - logLo(limits)) / (span > floorPPS ? span : floorPPS);
    if (z <= 0) return trackWidth;
    return trackWidth - (trackWidth - minWindowWidth) * std::min(z, 1.0);
}

double Timeline::contentWidth() const { return std::max(totalSeconds * pixelsPerSecond, 1.0); }

double Timeline::scrollableWidth() const { return std::max(0.0, contentWidth() - visibleWidth); }

Thumb thumb(const Timeline& timeline, Limits limits) {
    const double w = thumbWidth(timeline.trackWidth, timeline.pixelsPerSecond, limits);
    const double c = timeline.contentWidth(), v = timeline.visibleWidth;
    const double k = c > v ? timeline.scrollX / (c - v) : 0;
    const double left = std::min(timeline.trackWidth - w, std::max(0.0, k * (timeline.trackWidth - w)));
    return {left, left + w};
}

DragStart dragStart(double x, const Thumb& thumb) {
    const double grab = std::max(edgeHandleWidth + hitSlop, 12.0);
    if (std::abs(x - thumb.left) <= grab) return {ZoomScrollDragMode::leftEdge, false};
    if (std::abs(x - thumb.right) <= grab) return {ZoomScrollDragMode::rightEdge, false};
    if (x >= thumb.left && x <= thumb.right) return {ZoomScrollDragMode::window, false};
    return {ZoomScrollDragMode::window, true};
}

double jumpScrollX(double x, const Timeline& timeline, const Thumb& thumb) {
    const double w = thumb.width(), travel = timeline.trackWidth - w;
    const double left = within(x - w / 2, 0, travel);
    const double fraction = travel > 0 ? left / travel : 0;
    return fraction * timeline.scrollableWidth();
}

double edgeDragZoom(ZoomScrollDragMode mode, double tx, double startPPS, double trackWidth, Limits limits) {
    const double startWidth = thumbWidth(trackWidth, startPPS, limits);
    const double moved = mode == ZoomScrollDragMode::leftEdge ? startWidth - tx : startWidth + tx;
    const double width = within(moved, minWindowWidth, trackWidth);
    // An unmoved end keeps the zoom exactly, rather than its round trip through the logarithms.
    if (width == startWidth) return limits.clamp(startPPS);
    const double share = (trackWidth - width) / std::max(trackWidth - minWindowWidth, floorPPS);
    return limits.clamp(std::exp(logLo(limits) + (logHi(limits) - logLo(limits)) * share));
}

std::optional<double> windowDragScrollX(double tx, double startScrollX, const Timeline& timeline, const Thumb& thumb) {
    const double travel = timeline.trackWidth - thumb.width(), scrollable = timeline.scrollableWidth();
    if (travel <= 0 || scrollable <= 0) return std::nullopt;
    return within(startScrollX + tx * scrollable / travel, 0, scrollable);
}

}  // namespace tl::ZoomScrollMath
