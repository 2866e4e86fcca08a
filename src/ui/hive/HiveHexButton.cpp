#include "ui/hive/HiveHexButton.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ui/hive/HiveFrameProbe.h"
#include "ui/hive/HiveShapes.h"

namespace tl {

HiveHexButton::HiveHexButton(QColor fill, double width, double height, bool pressDown, const QString& help,
                             std::function<void()> action, QWidget* label, QWidget* parent)
    : QAbstractButton(parent), fill_(fill), pressDown_(pressDown), action_(std::move(action)) {
    setFixedSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    setToolTip(help);
    setAccessibleName(help);
    if (hiveTestHooksEnabled()) new HiveFrameProbe(help, this);
    if (label) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label, 0, Qt::AlignCenter);
        if (pressDown_) {
            // The whole face dims while held, the label with it.
            auto* dim = new QGraphicsOpacityEffect(label);
            dim->setOpacity(1.0);
            label->setGraphicsEffect(dim);
            connect(this, &QAbstractButton::pressed, dim, [dim] { dim->setOpacity(0.8); });
            connect(this, &QAbstractButton::released, dim, [dim] { dim->setOpacity(1.0); });
        }
    }
    if (pressDown_) {
        auto* style = new HivePressDownStyle(this, action_, nullptr, latch_);
        connect(this, &QAbstractButton::clicked, this, [this, style] { style->releaseAction(action_); });
    } else {
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (action_) action_();
        });
    }
}

bool HiveHexButton::hitButton(const QPoint& pos) const {
    return HiveHexagon{}.path(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void HiveHexButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressDown_ && isDown()) painter.setOpacity(0.8);
    painter.fillPath(HiveHexagon{}.path(rect()), fill_);
}

}  // namespace tl
