#pragma once
// The table's face of the Library list model: one row per row of the list, the columns the table
// shows, and the list's row-level announcements passed on as Qt's (a changed row repaints that
// row only; a sort is a layout change of the same rows). Main thread; the view controller owns it.
#include <QAbstractTableModel>

namespace tl {

class LibraryListModel;

class LibraryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LibraryTableModel(LibraryListModel& list, QObject* parent = nullptr);
    ~LibraryTableModel() override;

    // The list key a column sorts by.
    static const char* sortKey(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Sorts the list by the column's key; the whole list takes the order while no filter is on.
    void sort(int column, Qt::SortOrder order) override;

signals:
    // After a sort, so that the selection can be put back on the same files.
    void didSort();

private:
    class Relay;
    LibraryListModel& list_;
    Relay* relay_;
};

}  // namespace tl
