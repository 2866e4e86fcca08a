#include "px/PXFloatingProgressIndicator.h"

#include <QPainter>
#include <QPainterPath>

#include "px/PXHexSpinnerView.h"

namespace px {

namespace {
constexpr Qt::WindowFlags kFloatingFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
}

PXFloatingProgressIndicatorView::PXFloatingProgressIndicatorView(QWidget* parent)
    : QWidget(parent),
      groundColor_(QColor::fromRgbF(17 / 255.0, 24 / 255.0, 38 / 255.0, 0.97)),
      edgeColor_(QColor::fromRgbF(36 / 255.0, 49 / 255.0, 72 / 255.0, 1.0)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PXFloatingProgressIndicatorView::setGroundColor(const QColor& color) {
    groundColor_ = color;
    update();
}

void PXFloatingProgressIndicatorView::setEdgeColor(const QColor& color) {
    edgeColor_ = color;
    update();
}

void PXFloatingProgressIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    painter.fillPath(path, groundColor_);
    painter.setPen(QPen(edgeColor_, 1));
    painter.drawPath(path);
}

PXFloatingProgressIndicator::PXFloatingProgressIndicator(const QRectF& rect) : QWidget(nullptr, kFloatingFlags) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(rect.toRect());
    content_ = new PXFloatingProgressIndicatorView(this);
    content_->setGeometry(0, 0, width(), height());
    spinner_ = new PXHexSpinnerView(content_);
    spinner_->setGeometry(content_->rect().adjusted(4, 4, -4, -4));
    setAlpha(0);
}

void PXFloatingProgressIndicator::resizeEvent(QResizeEvent*) {
    content_->setGeometry(0, 0, width(), height());
    spinner_->setGeometry(content_->rect().adjusted(4, 4, -4, -4));
}

void PXFloatingProgressIndicator::setAlpha(double alpha) {
    alpha_ = alpha;
    setWindowOpacity(alpha);
}

void PXFloatingProgressIndicator::setGroundColor(const QColor& ground, const QColor& edge, const QColor& accent) {
    if (ground.isValid()) content_->setGroundColor(ground);
    if (edge.isValid()) content_->setEdgeColor(edge);
    if (accent.isValid()) spinner_->setAccentColor(accent);
}

void PXFloatingProgressIndicator::createProgressForWindow(QWidget* window) {
    if (!window || (cursorParentWindow_ == window && parentWidget() == window)) return;
    setAlpha(0);
    const QRect frame = geometry();
    setParent(window, kFloatingFlags);
    setGeometry(frame);
    show();
    cursorParentWindow_ = window;
    spinner_->start();
}

void PXFloatingProgressIndicator::stopProgressForWindow(QWidget* window) {
    if (!window || parentWidget() != window) return;
    spinner_->stop();
    setAlpha(0);
    hide();
    setParent(nullptr, kFloatingFlags);
    cursorParentWindow_ = nullptr;
}

void PXFloatingProgressIndicator::showProgressAtPoint(QPointF point, double height) {
    if (!cursorParentWindow_) return;
    const QPoint screen = cursorParentWindow_->mapToGlobal(point.toPoint());
    if (height != height_) {
        setGeometry(QRect(screen, QSize(int(height), int(height))));
        update();
        height_ = height;
    } else {
        move(screen);
    }
    setAlpha(0.96);
}

}  // namespace px
