#include "ui/hive/HiveKnob.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/shared/KnobArc.h"

namespace tl {

namespace {

constexpr double labelSpacing = 6;

QFont labelFont() { return hiveMonoFont(11, QFont::Medium); }

}  // namespace

HiveKnob::HiveKnob(double lo, double hi, double size, QWidget* parent)
    : QWidget(parent), mapping_{lo, hi, false}, size_(size), accent_(HiveScheme::current().sound) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HiveKnob::setLabel(const QString& label) {
    label_ = label;
    updateGeometry();
    update();
}

void HiveKnob::setLogScale(bool logScale) {
    mapping_.logScale = logScale;
    update();
}

void HiveKnob::setFineControl(bool on) {
    fineControl_ = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void HiveKnob::setAccent(const QColor& accent) {
    accent_ = accent;
    update();
}

void HiveKnob::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    if (!dragStartValue_) {
        displayValue_ = value;
        update();
    }
}

double HiveKnob::snapped(double v) const { return mapping_.snapped(v, step_); }

void HiveKnob::set(double v) {
    displayValue_ = v;
    value_ = v;
    update();
    emit valueChanged(v);
    if (onChange_) onChange_(v);
}

void HiveKnob::dragTo(QPointF translation, bool fine) {
    if (!dragStartValue_) dragStartValue_ = displayValue_;
    const double pointsPerSweep = fine && fineControl_ ? 2000 : 200;
    set(mapping_.dragged(*dragStartValue_, translation.x(), translation.y(), step_, pointsPerSweep));
}

void HiveKnob::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedAt_ = event->position();
    // A drag counts from the first touch, as one of no distance.
    dragTo({0, 0}, event->modifiers().testFlag(Qt::ShiftModifier));
}

void HiveKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    dragTo(event->position() - pressedAt_, event->modifiers().testFlag(Qt::ShiftModifier));
}

void HiveKnob::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragStartValue_.reset();
}

void HiveKnob::keyPressEvent(QKeyEvent* event) {
    if (!fineControl_) return QWidget::keyPressEvent(event);
    int direction = 0;
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right) direction = 1;
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left) direction = -1;
    if (direction == 0) return QWidget::keyPressEvent(event);
    if (step_ && *step_ > 0)
        set(snapped(displayValue_ + direction * *step_));
    else
        set(snapped(valueAt(position(displayValue_) + direction * 0.01)));
}

QSize HiveKnob::sizeHint() const {
    double width = size_, height = size_;
    if (!label_.isEmpty()) {
        const QFontMetricsF metrics(labelFont());
        width = std::max(width, metrics.horizontalAdvance(label_));
        height += labelSpacing + metrics.height();
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void HiveKnob::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face((width() - size_) / 2, 0, size_, size_);
    QPen stroke(hiveKnobTrack, 0.077 * size_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    stroke.setMiterLimit(10);
    painter.strokePath(KnobArc{-135, 135}.path(face), stroke);
    stroke.setColor(accent_);
    // At the lowest value a dot of arc stays visible.
    painter.strokePath(KnobArc{-135, std::max(angle(displayValue_), -134.0)}.path(face), stroke);

    const double capSide = 0.56 * size_;
    const QRectF cap(face.center().x() - capSide / 2, face.center().y() - capSide / 2, capSide, capSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hiveKnobCap);
    painter.drawEllipse(cap);
    painter.setPen(QPen(hiveKnobRing, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(cap);

    const double pointerWidth = std::max(0.038 * size_, 1.8), pointerHeight = 0.19 * size_;
    painter.save();
    painter.translate(face.center());
    painter.rotate(angle(displayValue_));  // clockwise on screen, as the angle grows
    painter.fillRect(QRectF(-pointerWidth / 2, -pointerHeight / 2 - 0.095 * size_, pointerWidth, pointerHeight),
                     hivePointer);
    painter.restore();

    if (!label_.isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(hiveTextMuted);
        painter.drawText(QRectF(0, size_ + labelSpacing, width(), height() - size_ - labelSpacing),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label_);
    }
}

}  // namespace tl
