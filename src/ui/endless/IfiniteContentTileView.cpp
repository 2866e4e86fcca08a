#include "ui/endless/IfiniteContentTileView.h"

#include <QPainter>

namespace tl {

IfiniteContentTileView::IfiniteContentTileView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void IfiniteContentTileView::setBackgroundColor(const QColor& color) {
    if (color == backgroundColor_) return;
    backgroundColor_ = color;
    update();
}

void IfiniteContentTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
}

}  // namespace tl
