#include "ui/hive/HiveFlow.h"

#include <QWidget>
#include <algorithm>
#include <limits>

namespace tl {

HiveFlow::HiveFlow(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

HiveFlow::~HiveFlow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void HiveFlow::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* HiveFlow::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

void HiveFlow::setSpacing(int spacing) {
    spacing_ = spacing;
    invalidate();
}

QSize HiveFlow::sizeFor(std::optional<int> width) const {
    const long long available = width ? *width : std::numeric_limits<long long>::max();
    long long x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize ideal = item->sizeHint();
        if (x > 0 && x + ideal.width() > available) {
            y += rowHeight + spacing_;
            x = 0;
            rowHeight = 0;
        }
        rowHeight = std::max<long long>(rowHeight, ideal.height());
        x += ideal.width() + spacing_;
        widest = std::max(widest, x - spacing_);
    }
    widest = std::max<long long>(widest, 0);
    const long long asked = width ? std::min<long long>(*width, widest) : widest;
    return QSize(static_cast<int>(asked), static_cast<int>(y + rowHeight));
}

int HiveFlow::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return sizeFor(std::max(0, width - m.left() - m.right())).height() + m.top() + m.bottom();
}

QSize HiveFlow::sizeHint() const {
    const QMargins m = contentsMargins();
    return sizeFor(std::nullopt).grownBy(m);
}

QSize HiveFlow::minimumSize() const {
    // No minimum width: a widget wider than the room overhangs rather than widening the parent.
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void HiveFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect bounds = rect.marginsRemoved(contentsMargins());
    int x = bounds.left(), y = bounds.top(), rowHeight = 0;
    const int right = bounds.left() + bounds.width();  // one past the last column, as in maxX
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize ideal = item->sizeHint();
        if (x > bounds.left() && x + ideal.width() > right) {
            x = bounds.left();
            y += rowHeight + spacing_;
            rowHeight = 0;
        }
        item->setGeometry(QRect(QPoint(x, y), ideal));
        x += ideal.width() + spacing_;
        rowHeight = std::max(rowHeight, ideal.height());
    }
}

}  // namespace tl
