#include "ui/hive/HiveRowView.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "ui/hive/HiveScheme.h"

namespace tl {

void HiveRowView::drawSelection(QPainter& painter, const QRectF& row) {
    const QRectF r = row.adjusted(4, 1, -4, -1);
    const HiveScheme& scheme = HiveScheme::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tint;
    tint.addRoundedRect(r, 6, 6);
    painter.fillPath(tint, hiveSelectionTint());
    QPainterPath bar;
    bar.addRoundedRect(QRectF(r.left(), r.top() + 4, 3, r.height() - 8), 1.5, 1.5);
    painter.fillPath(bar, scheme.sound);
    painter.restore();
}

void HiveRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    cell.backgroundBrush = Qt::NoBrush;
    const bool selected = cell.state.testFlag(QStyle::State_Selected);
    // The style's own highlight is never drawn; ours stands in for it.
    cell.state.setFlag(QStyle::State_Selected, false);
    if (selected && showsSelection_) {
        // The cell paints its share of one selection that spans the row, as a row view would.
        QRectF row = option.rect;
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            row = QRectF(0, option.rect.top(), view->viewport()->width(), option.rect.height());
        painter->save();
        painter->setClipRect(option.rect, Qt::IntersectClip);
        drawSelection(*painter, row);
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, cell, index);
}

}  // namespace tl
