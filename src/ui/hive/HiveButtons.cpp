#include "ui/hive/HiveButtons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveShapes.h"

namespace tl {

namespace {

QSize labelled(const QFont& font, const QString& label, double padding, int height) {
    return QSize(static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(label) + 2 * padding)), height);
}

// An outlined button's fill, sRGB (11, 26, 34).
constexpr QColor outlinedFill{11, 26, 34};

}  // namespace

QFont HiveButtonStyle::font() const { return hiveFont(13, outline_ ? QFont::DemiBold : QFont::Medium); }

QSize HiveButtonStyle::sizeFor(const QString& label) const { return labelled(font(), label, 14, 34); }

void HiveButtonStyle::paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    if (!quiet_) {
        QColor fill = outline_ ? outlinedFill : hiveControlFill;
        fill.setAlphaF(pressed ? 0.7f : 1.0f);
        painter.fillPath(shape, fill);
    }
    painter.strokePath(shape, QPen(outline_.value_or(hiveControlEdge), 1));
    painter.setFont(font());
    painter.setPen(quiet_ ? hiveTextDim : hiveText);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, label);
}

QFont HiveAccentButtonStyle::font() {
    QFont font = hiveFont(13, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

QSize HiveAccentButtonStyle::sizeFor(const QString& label) const { return labelled(font(), label, 22, 36); }

void HiveAccentButtonStyle::paint(QPainter& painter, const QRectF& bounds, const QString& label, bool pressed) const {
    const HiveScheme& scheme = HiveScheme::current();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent_ == Accent::motion ? scheme.motion : scheme.sound;
    fill.setAlphaF(pressed ? 0.8f : 1.0f);
    painter.fillPath(hiveHexCutPath(bounds, cut_), fill);
    painter.setFont(font());
    painter.setPen(accent_ == Accent::motion ? scheme.onMotion : scheme.onSound);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, label);
}

HiveButton::HiveButton(const QString& label, std::shared_ptr<const HiveButtonLook> style, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)) {
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HiveButton::sizeHint() const { return style_->sizeFor(text()); }

void HiveButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_->paint(painter, rect(), text(), isDown());
}

}  // namespace tl
