#pragma once
// The images of the preview pane's transport buttons (play, loop, hexagonal keyboard): Hive
// hexagonal symbols drawn at their size, and the speaker icon beside the volume slider. Plain
// image painting, main thread.
#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

namespace tl {

// A hexagonal badge for a button of `size` points: the image is size + 2 points tall and as wide as
// the hexagon needs (24.75 × 28 for 26, 28.25 × 32 for 30), its symbol 0.42 × size tall.
QImage transportBadgeImage(const QString& symbolName, double size, const QColor& fill, const std::optional<QColor>& stroke,
                           const QColor& tint, double devicePixelRatio = 1.0);

// The speaker beside the volume slider ("speakerLoud" on a dark look, "speakerLoudDark" otherwise).
QImage speakerLoudImage(bool dark, double devicePixelRatio = 1.0);

}  // namespace tl
