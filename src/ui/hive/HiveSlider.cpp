#include "ui/hive/HiveSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveShapes.h"

namespace tl {

HiveSlider::HiveSlider(double lo, double hi, double height, QWidget* parent)
    : QWidget(parent), lo_(lo), hi_(hi), height_(height), accent_(HiveScheme::current().sound) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(height)));
}

void HiveSlider::setAccent(const QColor& accent) {
    accent_ = accent;
    update();
}

void HiveSlider::setValue(double value) {
    value_ = value;
    update();
}

QSize HiveSlider::sizeHint() const { return QSize(160, static_cast<int>(std::ceil(height_))); }

double HiveSlider::snapped(double v) const {
    if (step_ && *step_ > 0) v = std::round(v / *step_) * *step_;  // halves away from zero
    return std::clamp(v, std::min(lo_, hi_), std::max(lo_, hi_));
}

void HiveSlider::set(double v) {
    if (v == value_) return;
    value_ = v;
    update();
    emit valueChanged(v);
    if (onChange_) onChange_(v);
}

void HiveSlider::pointerAt(double x) {
    // A control narrower than a point takes the location as it is.
    if (width() >= 1) x /= width();
    set(snapped(lo_ + (hi_ - lo_) * std::clamp(x, 0.0, 1.0)));
}

void HiveSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pointerAt(event->position().x());
}

void HiveSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    pointerAt(event->position().x());
}

void HiveSlider::keyPressEvent(QKeyEvent* event) {
    int direction = 0;
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right) direction = 1;
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left) direction = -1;
    if (direction == 0) return QWidget::keyPressEvent(event);
    const double stride = step_ && *step_ > 0 ? *step_ : (hi_ - lo_) / 100;
    set(snapped(value_ + direction * stride));
}

void HiveSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height_, middle = height() / 2.0;
    const double p = hi_ - lo_ <= 0 ? 0 : std::clamp((value_ - lo_) / (hi_ - lo_), 0.0, 1.0);
    const double filled = w * p;
    painter.fillRect(QRectF(0, middle - 1, w, 2), hiveTrack);
    painter.fillRect(QRectF(0, middle - 2, filled, 4), accent_);
    // The thumb's centre sits on the fill's end.
    painter.fillPath(HiveHexagon{}.path(QRectF(filled - 0.4375 * h, middle - h / 2, 0.875 * h, h)), hivePointer);
}

}  // namespace tl
