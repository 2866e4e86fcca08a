#include "px/PXHexSpinnerView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace px {

PXHexSpinnerView::PXHexSpinnerView(QWidget* parent)
    : QWidget(parent), accentColor_(QColor::fromRgbF(94 / 255.0, 211 / 255.0, 240 / 255.0, 1.0)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PXHexSpinnerView::start() {
    if (timer_) return;
    timer_ = new QTimer(this);
    timer_->setInterval(90);
    // The timer belongs to the view and dies with it, so it never keeps the view alive.
    QPointer<PXHexSpinnerView> weak(this);
    QObject::connect(timer_, &QTimer::timeout, this, [weak] {
        if (weak) weak->setPhase((weak->phase_ + 1) % 6);
    });
    timer_->start();
}

void PXHexSpinnerView::stop() {
    if (!timer_) return;
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
}

void PXHexSpinnerView::setAccentColor(const QColor& color) {
    accentColor_ = color;
    update();
}

void PXHexSpinnerView::setPhase(int64_t phase) {
    phase_ = phase;
    update();
}

double PXHexSpinnerView::hexagonAlpha(int64_t phase, int index) {
    const int64_t d = ((phase - index) % 6 + 6) % 6;
    switch (d) {
        case 0: return 1.0;
        case 1: return 0.55;
        case 2: return 0.3;
        default: return 0.14;
    }
}

void PXHexSpinnerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double m = std::min(width(), height());
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    const double ring = 0.33 * m;
    const double radius = 0.105 * m;
    for (int i = 0; i < 6; ++i) {
        // Angles count counter-clockwise from the x axis with y upwards; the widget's y grows
        // downwards, so y offsets are subtracted.
        const double angle = i * M_PI / 3 + M_PI / 2;
        const double hx = cx + ring * std::cos(angle);
        const double hy = cy - ring * std::sin(angle);
        QPainterPath path;
        for (int k = 0; k < 6; ++k) {
            const double a = k * M_PI / 3 + M_PI / 6;
            const QPointF corner(hx + radius * std::cos(a), hy - radius * std::sin(a));
            if (k == 0) path.moveTo(corner);
            else path.lineTo(corner);
        }
        path.closeSubpath();
        QColor fill = accentColor_;
        fill.setAlphaF(hexagonAlpha(phase_, i));
        painter.fillPath(path, fill);
    }
}

}  // namespace px
