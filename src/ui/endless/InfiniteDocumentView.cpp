#include "ui/endless/InfiniteDocumentView.h"

#include <QPalette>
#include <cmath>

#include "ui/endless/IfiniteContentTileView.h"

namespace tl {

InfiniteDocumentView::InfiniteDocumentView(QWidget* parent) : QWidget(parent) { layoutDocumentView(); }

void InfiniteDocumentView::setBoundsOrigin(QPoint origin) {
    if (origin == boundsOrigin_) return;
    const QPoint shift = boundsOrigin_ - origin;
    boundsOrigin_ = origin;
    for (auto& [key, tile] : tileViewMap_) tile->move(tile->pos() + shift);
}

QRect InfiniteDocumentView::visibleRect() const {
    QRect shown = rect();
    if (const QWidget* viewport = parentWidget()) shown &= QRect(-pos(), viewport->size());
    return shown.translated(boundsOrigin_);
}

void InfiniteDocumentView::layoutDocumentView() {
    const QRect visible = visibleRect();
    // Half-open ranges of the grid cells the visible rectangle touches; floor and ceil keep
    // negative coordinates on the right cell.
    const auto first = [](int position) { return static_cast<int64_t>(std::floor(position / double(tilePitch))); };
    const auto end = [](int position) { return static_cast<int64_t>(std::ceil(position / double(tilePitch))); };
    const int64_t firstColumn = first(visible.x()), endColumn = end(visible.x() + visible.width());
    const int64_t firstRow = first(visible.y()), endRow = end(visible.y() + visible.height());

    for (int64_t column = firstColumn; column < endColumn; ++column) {
        for (int64_t row = firstRow; row < endRow; ++row) {
            if ((column + row) % 2 != 0 || tileViewMap_.count({column, row})) continue;
            auto* tile = new IfiniteContentTileView(this);
            const QRect frame = QRect(int(column * tilePitch), int(row * tilePitch), tilePitch, tilePitch)
                                    .adjusted(tileInset, tileInset, -tileInset, -tileInset);
            tile->setGeometry(frame.translated(-boundsOrigin_));
            tile->setBackgroundColor(palette().color(QPalette::Mid));
            tile->show();
            tileViewMap_[{column, row}] = tile;
        }
    }
    for (auto it = tileViewMap_.begin(); it != tileViewMap_.end();) {
        const auto [column, row] = it->first;
        if (column < firstColumn || column >= endColumn || row < firstRow || row >= endRow) {
            delete it->second;
            it = tileViewMap_.erase(it);
        } else {
            ++it;
        }
    }
}

void InfiniteDocumentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutDocumentView();
}

}  // namespace tl
