#pragma once
// The size factor and label flag the dock rail hands to each of its items, and the closed formula
// by which the rail fits its column to the height it gets: when the items do not fit at full size
// they shrink by one common factor (never below 0.4), and labels go first when that factor would
// fall below 0.75. Lengths are in points. Plain values; any thread (the label factor reads the
// Hive text size, main thread).
namespace tl {

// The label factor t: the Hive text scale, but no more than 1.15, so names grow with the chosen
// text size only up to "larger".
double dockLabelFactor();

struct DockMetrics {
    double scale = 1;    // 1 is full size; never below 0.4
    bool labels = true;  // names under the buttons

    bool operator==(const DockMetrics&) const = default;

    // Height of one button with or without its name line, at scale s.
    static double buttonHeight(bool labels, double s, double t);
    // The column's length for n buttons and d dividers at scale s: the buttons, the dividers, the
    // help button, the Recordings item and the 2·s gaps between the n + d + 3 items.
    static double length(bool labels, int n, int d, double s, double t = dockLabelFactor());
    // The metrics for a column of n buttons and d dividers in `height` points (the height inside
    // the rail's paddings).
    static DockMetrics fit(double height, int n, int d, bool compact, double t = dockLabelFactor());
};

}  // namespace tl
