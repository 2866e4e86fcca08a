#pragma once
// A layout that puts its widgets in rows from the left, each at its preferred size, starting a new
// row when the next one would pass the right edge. A widget wider than the room is never wrapped on
// its own: it starts its row and overhangs. Rows are neither centred nor justified. `spacing` is
// the gap between widgets in a row and between rows. Main thread.
#include <QLayout>
#include <QList>
#include <optional>

namespace tl {

class HiveFlow : public QLayout {
public:
    explicit HiveFlow(int spacing, QWidget* parent = nullptr);
    ~HiveFlow() override;

    // The size asked for when offered this width (none: unlimited), margins left out.
    QSize sizeFor(std::optional<int> width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    int spacing() const override { return spacing_; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace tl
