#include "ui/widgets/IconDraggingView.h"

#include <QDrag>
#include <QLineF>
#include <QMimeData>
#include <QMouseEvent>

namespace tl {

IconDraggingView::IconDraggingView(QWidget* parent) : QLabel(parent) {}

IconDraggingView::IconDraggingView(const QRect& frame, QWidget* parent) : QLabel(parent) { setGeometry(frame); }

IconDraggingView::~IconDraggingView() = default;

void IconDraggingView::mousePressEvent(QMouseEvent* event) {
    // Only remembered: the label's own handling (text selection, links) has no part here.
    lastMouseDownEvent_.reset(static_cast<QMouseEvent*>(event->clone()));
    event->accept();
}

void IconDraggingView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    if (auto drag = beginIconDrag(event->scenePosition())) runDragSession(std::move(*drag));
}

std::optional<IconDraggingView::IconDrag> IconDraggingView::beginIconDrag(const QPointF& windowPosition) {
    if (!lastMouseDownEvent_) return std::nullopt;
    const QPointF down = lastMouseDownEvent_->scenePosition();
    if (QLineF(down, windowPosition).length() < dragThreshold) return std::nullopt;
    const QPixmap image = pixmap();
    if (image.isNull()) return std::nullopt;
    if (!delegate) return std::nullopt;
    std::unique_ptr<QMimeData> item = delegate->draggingItem();
    if (!item) return std::nullopt;
    const QPointF at = mapFrom(window(), down);
    const QSizeF size = image.deviceIndependentSize();
    return IconDrag{std::move(item), image,
                    QRectF(at.x() - size.width() / 2, at.y() - size.height() / 2, size.width(), size.height())};
}

void IconDraggingView::runDragSession(IconDrag drag) {
    auto* session = new QDrag(this);
    session->setMimeData(drag.item.release());
    session->setPixmap(drag.image);
    // The image starts where the frame puts it: centred on the mouse-down point.
    session->setHotSpot(QPoint(qRound(drag.frame.width() / 2), qRound(drag.frame.height() / 2)));
    session->exec(sourceOperationMask(), Qt::CopyAction);
}

}  // namespace tl
