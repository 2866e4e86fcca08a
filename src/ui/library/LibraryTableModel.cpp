#include "ui/library/LibraryTableModel.h"

#include <QString>

#include "library/AudioMLItem.h"
#include "library/LibraryListModel.h"

namespace tl {

namespace {

struct Column {
    const char* title;
    const char* key;
};

constexpr Column columns[] = {
    {"Name", "name"},
    {"Category", "description"},
    {"Duration", "duration"},
    {"Path", "path"},
};
constexpr int columnTotal = static_cast<int>(std::size(columns));

}  // namespace

// Turns the list's announcements into the model's begin/end calls.
class LibraryTableModel::Relay : public LibraryListObserver {
public:
    explicit Relay(LibraryTableModel& model) : model_(model) {}
    void listWillReset() override { model_.beginResetModel(); }
    void listDidReset() override { model_.endResetModel(); }
    void rowsWillMove() override { emit model_.layoutAboutToBeChanged(); }
    void rowsDidMove() override { emit model_.layoutChanged(); }
    void rowsWillInsert(int64_t first, int64_t last) override {
        model_.beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
    }
    void rowsDidInsert() override { model_.endInsertRows(); }
    void rowsWillRemove(int64_t first, int64_t last) override {
        model_.beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
    }
    void rowsDidRemove() override { model_.endRemoveRows(); }
    void rowChanged(int64_t row) override {
        const int r = static_cast<int>(row);
        emit model_.dataChanged(model_.index(r, 0), model_.index(r, columnTotal - 1));
    }

private:
    LibraryTableModel& model_;
};

LibraryTableModel::LibraryTableModel(LibraryListModel& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), relay_(new Relay(*this)) {
    list_.setObserver(relay_);
}

LibraryTableModel::~LibraryTableModel() {
    list_.setObserver(nullptr);
    delete relay_;
}

const char* LibraryTableModel::sortKey(int column) {
    return column >= 0 && column < columnTotal ? columns[column].key : nullptr;
}

int LibraryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.numberOfItems());
}

int LibraryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

QVariant LibraryTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const auto item = list_.itemAt(index.row());
    if (!item || !item->url) return {};
    switch (index.column()) {
    case 0: return QString::fromStdString(item->url->filename().string());
    case 1: return QString::fromStdString(item->lithDescription());
    case 2: return QString::fromStdString(item->secondsString());
    case 3: return QString::fromStdString(item->url->parent_path().string());
    default: return {};
    }
}

QVariant LibraryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnTotal) return {};
    return QString::fromUtf8(columns[section].title);
}

void LibraryTableModel::sort(int column, Qt::SortOrder order) {
    const char* key = sortKey(column);
    if (!key) return;
    const auto& list = list_.list();
    const bool noFilter = list.filteredAudioMLItems.size() == list.audioMLItems.size();
    list_.sort({std::string(key), order == Qt::AscendingOrder}, noFilter);
    emit didSort();
}

}  // namespace tl
