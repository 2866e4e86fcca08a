#pragma once
// The Hive selection for the rows of a table or list: a cell delegate that draws no background and,
// for a selected row, a rounded tint (78 % of the way from the scheme's sound colour to its ground)
// across the whole row, inset 4 points left and right and 1 top and bottom, with a 3-point accent
// bar in the sound colour at the leading edge. The selection looks the same whether or not the
// view has the focus or its window is active. Colours are read at every paint, so a row shows a
// new scheme at its next repaint. Main thread.
#include <QStyledItemDelegate>

namespace tl {

class HiveRowView : public QStyledItemDelegate {
public:
    explicit HiveRowView(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // Off: selected rows are drawn like any other (a table that shows no selection at all).
    void setShowsSelection(bool shows) { showsSelection_ = shows; }
    bool showsSelection() const { return showsSelection_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Paints the selection of a row whose bounds are `row`.
    static void drawSelection(QPainter& painter, const QRectF& row);

private:
    bool showsSelection_ = true;
};

}  // namespace tl
