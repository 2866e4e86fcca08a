#include "ui/widgets/ColorBoxView.h"

#include <QPainter>

namespace tl {

ColorBoxView::ColorBoxView(QWidget* parent) : QWidget(parent) {}

ColorBoxView::ColorBoxView(const QRect& frame, QWidget* parent) : QWidget(parent) { setGeometry(frame); }

void ColorBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fillColor);
    // A one-point line just inside the bounds.
    const QRect bounds = rect();
    painter.fillRect(QRect(bounds.left(), bounds.top(), bounds.width(), 1), frameColor);
    painter.fillRect(QRect(bounds.left(), bounds.bottom(), bounds.width(), 1), frameColor);
    painter.fillRect(QRect(bounds.left(), bounds.top(), 1, bounds.height()), frameColor);
    painter.fillRect(QRect(bounds.right(), bounds.top(), 1, bounds.height()), frameColor);
}

}  // namespace tl
