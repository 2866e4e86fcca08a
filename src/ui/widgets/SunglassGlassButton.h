#pragma once
// The dark, warm "sunglass" look some rooms and windows share: its five colours and the quiet
// glass button drawn in it (a HiveButton given this style). The colours are made once and shared.
// Main thread for drawing; the colours are constants.
#include <QColor>

#include "ui/hive/HiveButtons.h"

namespace tl {

// Opaque sRGB, each made once for the process and shared.
namespace SunglassColors {
inline const QColor background = QColor::fromRgbF(0.102f, 0.094f, 0.082f);  // dark panel and view ground
inline const QColor text = QColor::fromRgbF(0.961f, 0.949f, 0.925f);        // warm white text and symbols
inline const QColor secondaryText = QColor::fromRgbF(0.569f, 0.533f, 0.478f);
inline const QColor amber = QColor::fromRgbF(0.961f, 0.706f, 0.333f);  // accent
inline const QColor windowBackground = QColor::fromRgbF(0.063f, 0.059f, 0.051f);  // ground of whole windows
}  // namespace SunglassColors

// The label in the system font at 12 points and SunglassColors::text, padded 10 points left and
// right and 5 above and below, on a rounded rectangle (radius 8) of white at 6 % opacity, 12 %
// while pressed, with a one-point border of white at 8 % drawn inside the shape, so the button is
// exactly the padded label's size.
class SunglassGlassButton : public HiveButtonLook {
public:
    static constexpr double restingFill = 0.06;
    static constexpr double pressedFill = 0.12;
    static constexpr double borderOpacity = 0.08;

    QSize sizeFor(const QString& label) const override;
    void paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const override;
    static QFont font();
};

}  // namespace tl
