#include "ui/shell/HelpRailButton.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/shell/DockTip.h"
#include "ui/shell/OpenHelp.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {

HelpRailButton::HelpRailButton(ToolDockModel& model, DockMetrics metrics, QWidget* parent)
    : QAbstractButton(parent), model_(model), m_(metrics) {
    setObjectName("helpRailButton");
    setAccessibleName("Tonalith Help");
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { openHelp(roomRawValue(model_.current())); });
}

void HelpRailButton::setMetrics(DockMetrics metrics) {
    m_ = metrics;
    updateGeometry();
    update();
}

QSize HelpRailButton::sizeHint() const { return {30, static_cast<int>(std::lround(26 * m_.scale))}; }

void HelpRailButton::paintEvent(QPaintEvent*) {
    // A question mark in a circle, the size of a symbol at 13·max(s, 0.75) points.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = 13 * std::max(m_.scale, 0.75);
    const QRectF circle(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    painter.setPen(QPen(hiveTextLabel, std::max(1.0, side / 12)));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(hiveNSFont(side * 0.7 / hiveTextScale(), QFont::DemiBold));
    painter.drawText(circle, Qt::AlignCenter, "?");
}

void HelpRailButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    DockTip::shared().update(true, this, "Help", "This room first.");
}

void HelpRailButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    DockTip::shared().update(false, this, {}, {});
}

void HelpRailButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    DockTip::shared().hide();
}

}  // namespace tl
