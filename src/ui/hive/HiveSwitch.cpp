#include "ui/hive/HiveSwitch.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveShapes.h"

namespace tl {

namespace {

constexpr double trackWidth = 52, trackHeight = 28, labelGap = 12;
constexpr double offOffset = 5, onOffset = 29;
// The knob of a switch that is off, sRGB (91, 110, 138).
constexpr QColor offKnob{91, 110, 138};

QFont labelFont() { return hiveFont(14, QFont::Medium); }

}  // namespace

HiveSwitch::HiveSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_.setDuration(120);
    slide_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& at) {
        knobOffset_ = at.toDouble();
        update();
    });
}

QSize HiveSwitch::sizeHint() const {
    double width = trackWidth, height = trackHeight;
    if (!text().isEmpty()) {
        const QFontMetricsF metrics(labelFont());
        width += labelGap + metrics.horizontalAdvance(text());
        height = std::max(height, metrics.height());
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void HiveSwitch::checkStateSet() {
    QAbstractButton::checkStateSet();
    slide();
}

void HiveSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    slide();
}

void HiveSwitch::slide() {
    const double target = isChecked() ? onOffset : offOffset;
    if (slide_.state() == QAbstractAnimation::Running) slide_.stop();
    if (knobOffset_ == target) return;
    slide_.setStartValue(knobOffset_);
    slide_.setEndValue(target);
    slide_.start();
}

void HiveSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const double top = (height() - trackHeight) / 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(0.5, top + 0.5, trackWidth - 1, trackHeight - 1), 14, 14);
    painter.fillPath(track, on ? hiveAmberWell : hiveControlFill);
    painter.strokePath(track, QPen(hiveControlEdge, 1));
    const QRectF knob(knobOffset_, top + (trackHeight - 20) / 2, 18, 20);
    painter.fillPath(HiveHexagon{}.path(knob), on ? HiveScheme::current().motion : offKnob);
    if (!text().isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(hiveText);
        painter.drawText(QRectF(trackWidth + labelGap, 0, width() - trackWidth - labelGap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

}  // namespace tl
