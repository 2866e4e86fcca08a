#include "ui/shell/DockMetrics.h"

#include <algorithm>

#include "ui/hive/HiveScheme.h"

namespace tl {

double dockLabelFactor() { return std::min(hiveTextScale(), 1.15); }

double DockMetrics::buttonHeight(bool labels, double s, double t) {
    return labels ? 46 * s + 2 + 14 * t * s + 2 * (5 * s / t) : 37 * s + 2 * (4 * s / t);
}

double DockMetrics::length(bool labels, int n, int d, double s, double t) {
    return n * buttonHeight(labels, s, t) + d * (10 * s + 1) + 26 * s + (labels ? 40 : 26) * s + 2 * s * (n + d + 2);
}

DockMetrics DockMetrics::fit(double height, int n, int d, bool compact, double t) {
    const double available = std::max(height - 24, 1.0);
    const bool labels = !compact;
    const double full = length(labels, n, d, 1, t);
    if (full <= available) return {1, labels};
    // Scaled against the full-size length: the constant terms do not shrink, so a scaled column
    // can come out a few points longer than the room it has.
    const double s = std::max(available / full, 0.4);
    if (s >= 0.75 || compact) return {s, labels};
    const double bare = length(false, n, d, 1, t);
    if (bare <= available) return {1, false};
    return {std::max(available / bare, 0.4), false};
}

}  // namespace tl
