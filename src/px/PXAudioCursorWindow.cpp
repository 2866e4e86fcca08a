#include "px/PXAudioCursorWindow.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/Queue.h"

namespace px {

namespace {
constexpr Qt::WindowFlags kCursorFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                         Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint;
constexpr int kOffScreen = -100000;
}  // namespace

PXAudioCursorView::PXAudioCursorView(QWidget* parent) : QWidget(parent) {}

QColor PXAudioCursorView::cursorColor() { return QColor::fromRgbF(0, 0.5, 0, 1); }

void PXAudioCursorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), cursorColor());
}

PXAudioCursorWindow::PXAudioCursorWindow(const QRectF& rect) : QWidget(nullptr, kCursorFlags) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const int h = std::max(1, int(rect.height()));
    setFixedSize(2, h);
    move(rect.topLeft().toPoint());
    height_ = rect.height();
    auto* view = new PXAudioCursorView(this);
    view->setGeometry(0, 0, 2, h);
    setAlpha(0);
}

void PXAudioCursorWindow::setAlpha(double alpha) {
    alpha_ = alpha;
    setWindowOpacity(alpha);
}

void PXAudioCursorWindow::moveOffScreen() { move(kOffScreen, kOffScreen); }

void PXAudioCursorWindow::addCurosrToWindow(QWidget* window) {
    if (!window) return;
    if (parentWidget() != window) {
        setAlpha(0);
        const QPoint where = pos();
        setParent(window, kCursorFlags);
        move(where);
        show();
    }
    cursorParentWindow_ = window;
}

void PXAudioCursorWindow::removeCurosrFromWindow(QWidget* window) {
    if (window && parentWidget() == window) {
        setAlpha(0);
        hide();
        setParent(nullptr, kCursorFlags);
    }
    moveOffScreen();
    cursorParentWindow_ = nullptr;
}

void PXAudioCursorWindow::setNewPoint(QPointF point, double height) {
    if (!cursorParentWindow_) return;
    if (tl::isMainThread()) {
        applyNewPoint(point, height);
        return;
    }
    QPointer<PXAudioCursorWindow> weak(this);
    tl::onMain([weak, point, height] {
        if (weak) weak->applyNewPoint(point, height);
    });
}

void PXAudioCursorWindow::applyNewPoint(QPointF point, double height) {
    if (!cursorParentWindow_ || parentWidget() != cursorParentWindow_) {
        setAlpha(0);
        moveOffScreen();
        return;
    }
    const QPoint screen = cursorParentWindow_->mapToGlobal(point.toPoint());
    if (height != height_) {
        const int h = std::max(1, int(height));
        setFixedSize(2, h);
        move(screen);
        for (QWidget* child : findChildren<QWidget*>()) child->setGeometry(0, 0, 2, h);
        update();
        height_ = height;
    } else {
        move(screen);
    }
    setAlpha(0.7);
}

void PXAudioCursorWindow::hideUntilMove() { setAlpha(0); }

}  // namespace px
