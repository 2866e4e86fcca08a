#include "ui/browser/TLFolderColumnBrowser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QUrl>

#include <algorithm>
#include <numeric>
#include <filesystem>
#include <set>

#include "foundation/FSTimeout.h"
#include "foundation/FinderNameOrder.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SandboxFileAccess.h"
#include "library/copy/SidebarGroups.h"
#include "platform/FileManager.h"
#include "platform/Log.h"
#include "platform/Trash.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/widgets/AlertView.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

QPointer<TLFolderColumnBrowser>& latestBrowser() {
    static QPointer<TLFolderColumnBrowser> browser;
    return browser;
}

const std::set<std::string>& systemNames() {
    static const std::set<std::string> names{".Spotlight-V100", ".fseventsd", ".Trashes", ".DocumentRevisions-V100",
                                             ".TemporaryItems"};
    return names;
}

std::string appendingComponent(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Path components with the leading "/" counted as one, as the system's path splitting gives them.
size_t componentCount(const std::string& path) {
    size_t count = path.rfind('/', 0) == 0 ? 1 : 0;
    size_t start = 0;
    while (start < path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) ++count;
        start = end + 1;
    }
    return count;
}

std::vector<std::string> browserComponents(const std::string& browserPath) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= browserPath.size()) {
        const size_t slash = browserPath.find('/', start);
        const size_t end = slash == std::string::npos ? browserPath.size() : slash;
        if (end > start) out.push_back(browserPath.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

QIcon folderIcon(const std::string& path) {
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(QString::fromStdString(path)));
}

const QColor& rowTextColor() {
    static const QColor color = QColor::fromRgbF(220 / 255.0f, 230 / 255.0f, 242 / 255.0f, 1.0f);
    return color;
}

}  // namespace

// The folders as a tree, each level listed through the browser's cache when first asked for.
class FolderColumnModel : public QAbstractItemModel {
public:
    struct Node {
        std::string name;
        std::string path;
        Node* parent = nullptr;
        int row = 0;
        int column = -1;  // the browser column that shows this folder's row; -1 for the root
        bool loaded = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    explicit FolderColumnModel(TLFolderColumnBrowser* browser) : QAbstractItemModel(browser), browser_(browser) {
        resetRoot();
    }

    void resetRoot() {
        beginResetModel();
        root_ = std::make_unique<Node>();
        root_->path = browser_->rootPath_;
        endResetModel();
    }

    Node* node(const QModelIndex& index) const {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
    }

    void load(Node* parent) const {
        if (parent->loaded) return;
        parent->loaded = true;
        const std::vector<std::string> names = browser_->subfolders(parent->path);
        for (size_t i = 0; i < names.size(); ++i) {
            auto child = std::make_unique<Node>();
            child->name = names[i];
            child->path = appendingComponent(parent->path, names[i]);
            child->parent = parent;
            child->row = static_cast<int>(i);
            child->column = parent->column + 1;
            parent->children.push_back(std::move(child));
        }
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (column != 0 || row < 0) return {};
        Node* p = node(parent);
        load(p);
        if (row >= static_cast<int>(p->children.size())) return {};
        return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
    }

    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return {};
        Node* p = node(child)->parent;
        if (!p || p == root_.get()) return {};
        return createIndex(p->row, 0, p);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.column() > 0) return 0;
        Node* p = node(parent);
        load(p);
        return static_cast<int>(p->children.size());
    }

    int columnCount(const QModelIndex& = {}) const override { return 1; }

    // Every folder opens a further column, empty when it has no subfolders.
    bool hasChildren(const QModelIndex& parent = {}) const override { return parent.column() <= 0; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const Node* n = node(index);
        switch (role) {
            case Qt::DisplayRole: return QString::fromStdString(n->name);
            case Qt::DecorationRole:
                if (browser_->showIcons) return folderIcon(n->path);
                return {};
            case Qt::ForegroundRole: return rowTextColor();
            case Qt::FontRole: return browser_->cellFont_;
            default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }

    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.isEmpty()) return nullptr;
        std::vector<int> rows;
        for (const QModelIndex& i : indexes) rows.push_back(i.row());
        return browser_->writeRows(rows, node(indexes.front())->column);
    }

    Qt::DropActions supportedDragActions() const override {
        return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    }

    QModelIndex indexOf(Node* n) const { return n && n != root_.get() ? createIndex(n->row, 0, n) : QModelIndex(); }

private:
    TLFolderColumnBrowser* browser_;
    std::unique_ptr<Node> root_;
};

namespace {

// One column of the browser: its own context menu and drag image.
class FolderColumnList : public QListView {
public:
    FolderColumnList(TLFolderColumnBrowser* browser, QWidget* parent) : QListView(parent), browser_(browser) {}

    int browserColumn() const {
        int column = 0;
        for (QModelIndex i = rootIndex(); i.isValid(); i = i.parent()) ++column;
        return column;
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid()) return;
        if (QMenu* menu = browser_->menuForIndex(index)) {
            menu->exec(event->globalPos());
            menu->deleteLater();
        }
    }

    void startDrag(Qt::DropActions) override {
        std::vector<int> rows;
        for (const QModelIndex& i : selectionModel()->selectedIndexes())
            if (i.parent() == rootIndex()) rows.push_back(i.row());
        const int column = browserColumn();
        QMimeData* data = browser_->writeRows(rows, column);
        if (!data) return;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const QPixmap image = browser_->draggingImage(rows, column);
        if (!image.isNull()) drag->setPixmap(image);
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    }

private:
    TLFolderColumnBrowser* browser_;
};

}  // namespace

// ---- the cell ----

QColor TLBrowserCell::highlightColor() { return hiveSelectionTint(); }

void TLBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem styled = option;
    styled.palette.setColor(QPalette::Highlight, highlightColor());
    styled.palette.setColor(QPalette::HighlightedText, rowTextColor());
    QStyledItemDelegate::paint(painter, styled, index);
}

// ---- the browser ----

TLFolderColumnBrowser::TLFolderColumnBrowser(QWidget* parent) : QColumnView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    applyBackground();
    setFrameShape(QFrame::NoFrame);
    cell_ = new TLBrowserCell(this);
    setItemDelegate(cell_);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(16, 16));
    applyCellFont();
    latestBrowser() = this;
    QPointer<TLFolderColumnBrowser> weak(this);
    schemeObservation_ = NotificationCenter::shared().observe(hiveSchemeChanged, [weak](const Notification&) {
        if (weak) weak->hiveSchemeDidChange();
    });
    setResizeGripsVisible(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    model_ = new FolderColumnModel(this);
    setModel(model_);
    // Dropped file URLs reach the browser itself; its columns only drag out.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

TLFolderColumnBrowser::~TLFolderColumnBrowser() = default;

TLFolderColumnBrowser* TLFolderColumnBrowser::latest() { return latestBrowser().data(); }

QAbstractItemView* TLFolderColumnBrowser::createColumn(const QModelIndex& rootIndex) {
    auto* view = new FolderColumnList(this, viewport());
    initializeColumn(view);
    view->setMinimumWidth(100);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setIconSize(QSize(16, 16));
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setAcceptDrops(false);
    view->setRootIndex(rootIndex);
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { browserSingleClick(); });
    return view;
}

void TLFolderColumnBrowser::applyBackground() {
    QPalette colours = palette();
    const QColor ground = HiveScheme::current().ground;
    colours.setColor(QPalette::Base, ground);
    colours.setColor(QPalette::Window, ground);
    colours.setColor(QPalette::Highlight, TLBrowserCell::highlightColor());
    setPalette(colours);
    setAutoFillBackground(true);
}

bool TLFolderColumnBrowser::applyCellFont() {
    const QFont wanted = hiveNSFont(13, QFont::Medium);
    if (cellFont_ == wanted) return false;
    cellFont_ = wanted;
    return true;
}

void TLFolderColumnBrowser::hiveSchemeDidChange() {
    applyBackground();
    viewport()->update();
    update();
    if (applyCellFont()) reloadFrom(path());
}

std::string TLFolderColumnBrowser::fullPath(const std::string& browserPath) const {
    if (rootPath_ == "/") return browserPath;
    if (browserPath.empty() || browserPath == "/") return rootPath_;
    return rootPath_ + browserPath;
}

std::optional<std::string> TLFolderColumnBrowser::browserPath(const std::string& fullPath) const {
    if (rootPath_ == "/") return fullPath;
    if (fullPath == rootPath_) return std::string("/");
    const std::string prefix = rootPath_ + "/";
    if (fullPath.rfind(prefix, 0) == 0) return fullPath.substr(rootPath_.size());
    return std::nullopt;
}

const std::vector<std::string>& TLFolderColumnBrowser::subfolders(const std::string& folder) {
    const auto cached = directoryCache_.find(folder);
    if (cached != directoryCache_.end()) return cached->second;
    SandboxFileAccess(fs::path(folder)).startAccess();
    std::vector<std::string> kept;
    if (const auto names = FSTimeout::contentsOfDirectory(folder, 2.0)) {
        for (const std::string& name : *names) {
            if (!showHiddenFiles && name.rfind('.', 0) == 0) continue;
            if (systemNames().count(name)) continue;
            const std::string full = appendingComponent(folder, name);
            if (componentCount(full) >= 5 && name == "Volumes") continue;
            struct stat info;
            if (::stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            if (::access(full.c_str(), R_OK) != 0) continue;
            kept.push_back(name);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
            return finderNameCompare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
        });
    }
    return directoryCache_[folder] = std::move(kept);
}

QModelIndex TLFolderColumnBrowser::indexOfPath(const std::string& browserPath, bool* complete) const {
    QModelIndex index;
    *complete = true;
    for (const std::string& name : browserComponents(browserPath)) {
        FolderColumnModel::Node* parent = model_->node(index);
        model_->load(parent);
        const auto found = std::find_if(parent->children.begin(), parent->children.end(),
                                        [&](const auto& child) { return child->name == name; });
        if (found == parent->children.end()) {
            *complete = false;
            break;
        }
        index = model_->indexOf(found->get());
    }
    return index;
}

bool TLFolderColumnBrowser::setPath(const std::string& browserPath) {
    bool complete = true;
    const QModelIndex index = indexOfPath(browserPath, &complete);
    if (index.isValid()) {
        setCurrentIndex(index);
    } else {
        selectionModel()->clear();
        QColumnView::setCurrentIndex(QModelIndex());
    }
    return complete;
}

int TLFolderColumnBrowser::selectedColumn() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? model_->node(current)->column : -1;
}

std::string TLFolderColumnBrowser::path() const { return pathToColumn(selectedColumn() + 1); }

std::string TLFolderColumnBrowser::pathToColumn(int column) const {
    std::vector<std::string> names;
    for (QModelIndex i = currentIndex(); i.isValid(); i = i.parent()) names.push_back(model_->node(i)->name);
    std::reverse(names.begin(), names.end());
    std::string out;
    for (int c = 0; c < column && c < static_cast<int>(names.size()); ++c) out += "/" + names[static_cast<size_t>(c)];
    return out.empty() ? std::string("/") : out;
}

std::string TLFolderColumnBrowser::folderOfColumn(int column) const {
    if (column < 1) return rootPath_;
    return fullPath(pathToColumn(column));
}

void TLFolderColumnBrowser::reloadFrom(const std::string& keepPath) {
    model_->resetRoot();
    if (!keepPath.empty()) setPath(keepPath);
}

void TLFolderColumnBrowser::setRootPath(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == rootPath_) return;
    rootPath_ = std::move(path);
    directoryCache_.clear();
    reloadFrom("/");
}

void TLFolderColumnBrowser::showPath(const std::string& path) {
    directoryCache_.clear();
    const auto target = browserPath(path);
    if (!target) return;
    reloadFrom(*target);
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

void TLFolderColumnBrowser::reloadKeepingSelection() {
    const std::string keep = pathToColumn(selectedColumn() + 1);
    directoryCache_.clear();
    reloadFrom(keep);
}

std::map<std::string, double> TLFolderColumnBrowser::rowMetrics() const {
    double row = 0;
    for (const auto* column : findChildren<FolderColumnList*>()) {
        if (column->rootIndex().isValid() || column->model() != model_) continue;
        if (model_->rowCount() > 0) row = column->sizeHintForRow(0);
        break;
    }
    const double line = QFontMetricsF(hiveNSFont(13, QFont::Medium)).lineSpacing();
    return {{"row", row}, {"line", line}};
}

void TLFolderColumnBrowser::browserSingleClick() {
    const int selected = selectedColumn();
    if (selected < 0) return;
    const std::string folder = fullPath(pathToColumn(selected + 1));
    if (folderDelegate) folderDelegate->didSelectFolder(folder);
}

QMimeData* TLFolderColumnBrowser::writeRows(const std::vector<int>& rows, int column) {
    const std::string folder = folderOfColumn(column);
    const std::vector<std::string>& names = subfolders(folder);
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QList<QUrl> urls;
    for (int row : sorted)
        if (row >= 0 && row < static_cast<int>(names.size()))
            urls << QUrl::fromLocalFile(QString::fromStdString(appendingComponent(folder, names[static_cast<size_t>(row)])));
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QPixmap TLFolderColumnBrowser::draggingImage(const std::vector<int>& rows, int column) {
    if (rows.empty()) return {};
    const std::string folder = folderOfColumn(column);
    const std::vector<std::string>& names = subfolders(folder);
    const int first = rows.front();
    if (first < 0 || first >= static_cast<int>(names.size())) return {};
    return folderIcon(appendingComponent(folder, names[static_cast<size_t>(first)])).pixmap(32, 32);
}

namespace {
std::optional<std::string> droppedItem(const QMimeData* data) {
    if (!data) return std::nullopt;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile().toStdString();
    return std::nullopt;
}
}  // namespace

bool TLFolderColumnBrowser::draggingEntered(const QMimeData* data) const { return droppedItem(data).has_value(); }

bool TLFolderColumnBrowser::performDragOperation(const QMimeData* data) {
    const auto item = droppedItem(data);
    if (!item) return false;
    std::error_code ec;
    const bool isFolder = fs::is_directory(*item, ec);
    std::string folder = isFolder ? *item : fs::path(*item).parent_path().string();
    if (folder.empty()) folder = "/";
    // Showing the item's own path ends the selection at its folder, as files are not listed.
    showPath(*item);
    if (folderDelegate) folderDelegate->didSelectFolder(folder);
    return true;
}

void TLFolderColumnBrowser::dragEnterEvent(QDragEnterEvent* event) {
    if (draggingEntered(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TLFolderColumnBrowser::dragMoveEvent(QDragMoveEvent* event) {
    if (draggingEntered(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TLFolderColumnBrowser::dropEvent(QDropEvent* event) {
    if (performDragOperation(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

QMenu* TLFolderColumnBrowser::menuForIndex(const QModelIndex& index) {
    if (!index.isValid() || index.model() != model_) return nullptr;
    setCurrentIndex(index);  // selects the row; the click action is not sent
    const std::string folder = fullPath(pathToColumn(model_->node(index)->column + 1));
    if (folder.empty() || folder == "/") return nullptr;
    contextPath_ = folder;
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Reveal in File Manager"), this, &TLFolderColumnBrowser::ctxBrowserReveal);
    menu->addAction(QStringLiteral("Add to Favorites"), this, &TLFolderColumnBrowser::ctxBrowserAddFavorite);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Move to Trash"), this, &TLFolderColumnBrowser::ctxBrowserTrash);
    return menu;
}

void TLFolderColumnBrowser::ctxBrowserReveal() {
    if (!contextPath_.empty()) showInFileManager(contextPath_);
}

void TLFolderColumnBrowser::ctxBrowserAddFavorite() {
    if (contextPath_.empty()) return;
    addFavoriteFolder(contextPath_);
}

QString TLFolderColumnBrowser::trashAlertMessage(const std::string& folderName) {
    return QStringLiteral("Move the folder \u201C") + QString::fromStdString(folderName) +
           QStringLiteral("\u201D to the Trash?");
}

QString TLFolderColumnBrowser::trashAlertInformativeText(size_t count) {
    if (count == 0) return QStringLiteral("The folder is empty.");
    return QStringLiteral("Everything inside it goes with it (") + QString::number(count) + QStringLiteral(" item") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(").");
}

void TLFolderColumnBrowser::ctxBrowserTrash() {
    if (contextPath_.empty()) return;
    const fs::path folder(contextPath_);
    std::string parent = folder.parent_path().string();
    if (parent.empty()) parent = "/";
    if (!testHooksEnabled()) {
        const size_t count = FSTimeout::listFolder(folder.string()).size();
        const int answer = AlertView::showModalSheetWithTitle(
            trashAlertMessage(folder.filename().string()), trashAlertInformativeText(count), QStringLiteral("Move to Trash"),
            QStringLiteral("Cancel"), std::nullopt, window());
        if (answer != AlertView::firstButtonReturn) return;
    }
    try {
        trashFile(folder);
    } catch (const std::exception&) {
        // The folder stays listed and the delegate is not told; the beep is the whole answer.
        QApplication::beep();
        return;
    }
    directoryCache_.erase(parent);
    reloadFrom(pathToColumn(std::max(selectedColumn(), 0)));
    if (folderDelegate) folderDelegate->didSelectFolder(parent);
}

// ---- the split view ----

double ColumnBrowserCenterSplitDelegate::constrainMinCoordinate(double proposed, double height, double thickness) {
    return std::max(proposed, (height - thickness) * 0.15);
}

double ColumnBrowserCenterSplitDelegate::constrainMaxCoordinate(double proposed, double height, double thickness) {
    return std::min((height - thickness) * 0.75, proposed);
}

bool ColumnBrowserCenterSplitDelegate::canCollapseSubview(int index, int count) { return count > 0 && index == 0; }

void ColumnBrowserCenterSplitDelegate::install(QSplitter* splitter) {
    splitter->setOrientation(Qt::Vertical);
    splitter->setHandleWidth(1);
    for (int i = 0; i < splitter->count(); ++i) splitter->setCollapsible(i, canCollapseSubview(i, splitter->count()));
    QObject::connect(splitter, &QSplitter::splitterMoved, splitter, [splitter](int position, int index) {
        if (index != 1 || position <= 0 || splitter->count() < 2) return;  // a collapsed browser stays collapsed
        const double height = splitter->height();
        const double thickness = splitter->handleWidth();
        const double bounded = constrainMaxCoordinate(constrainMinCoordinate(position, height, thickness), height, thickness);
        if (static_cast<int>(bounded) == position) return;
        QList<int> sizes = splitter->sizes();
        const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
        sizes[0] = static_cast<int>(bounded);
        sizes[1] = total - sizes[0] - (sizes.size() > 2 ? std::accumulate(sizes.begin() + 2, sizes.end(), 0) : 0);
        splitter->setSizes(sizes);
    });
}

}  // namespace tl
