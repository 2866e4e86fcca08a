#pragma once
// The Library's column browser of folders above its sound list: column after column, the readable
// subfolders of the folder chosen in the column before, from a root folder; files are never
// listed. A click tells the delegate (the Library list) to show that folder's sounds. Folders drag
// out as file URLs; a file or folder dropped on the browser only navigates to it. The context menu
// reveals a folder in the file manager, adds it to the favourites or moves it to the Trash. Paints
// itself in the current Hive scheme. Every folder is listed at most once (with a time limit) until
// the listing cache is emptied. Main thread.
//
// A browser path ("/A/B") is relative to the root: "/" is the root folder itself, "/A/B" the
// folder A/B inside it. Column 0 lists the root; column n lists the folder of the browser path of
// its first n components.
#include <QColumnView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Notifications.h"

class QMenu;
class QMimeData;
class QSplitter;

namespace tl {

class TLFolderColumnBrowserDelegate {
public:
    virtual ~TLFolderColumnBrowserDelegate() = default;
    virtual void didSelectFolder(const std::string& path) = 0;
};

// Draws a row: the selection in the scheme's colours and no branch arrow.
class TLBrowserCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The selection colour: the scheme's sound colour mixed 78 % towards its ground colour.
    static QColor highlightColor();
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FolderColumnModel;

class TLFolderColumnBrowser : public QColumnView {
    Q_OBJECT
public:
    explicit TLFolderColumnBrowser(QWidget* parent = nullptr);
    ~TLFolderColumnBrowser() override;

    // The most recently configured browser (for the automation hooks).
    static TLFolderColumnBrowser* latest();

    TLFolderColumnBrowserDelegate* folderDelegate = nullptr;  // not owned; the delegate outlives the browser
    bool showIcons = true;
    bool showHiddenFiles = false;

    const std::string& rootPath() const { return rootPath_; }
    const std::string& contextPath() const { return contextPath_; }
    const std::map<std::string, std::vector<std::string>>& directoryCache() const { return directoryCache_; }

    // Absolute path of a browser path, and back (nothing for a path outside the root).
    std::string fullPath(const std::string& browserPath) const;
    std::optional<std::string> browserPath(const std::string& fullPath) const;

    // The listed subfolder names of an absolute folder path, from the cache or from disk.
    const std::vector<std::string>& subfolders(const std::string& folder);

    void setRootPath(std::string path);
    // Selects down to an absolute path (as far as folders are listed).
    void showPath(const std::string& path);
    void reloadKeepingSelection();
    // {"row": the first column's row height, "line": the line height of the cell font}.
    std::map<std::string, double> rowMetrics() const;

    // The browser path of the selection ("/" when nothing is selected), and its first n components.
    std::string path() const;
    std::string pathToColumn(int column) const;
    // The column of the selected folder; -1 when nothing is selected.
    int selectedColumn() const;
    // Selects down a browser path; false when a component is not listed (the selection then
    // ends at the deepest listed folder).
    bool setPath(const std::string& browserPath);
    // The absolute folder a column lists.
    std::string folderOfColumn(int column) const;

    // A click on a row: the delegate is told the clicked folder.
    void browserSingleClick();

    // Dragging out rows of a column: the file URLs of their folders; none without a listed row.
    QMimeData* writeRows(const std::vector<int>& rows, int column);
    QPixmap draggingImage(const std::vector<int>& rows, int column);
    // Dropping: a file URL is accepted; the drop shows its path and tells the delegate its folder.
    bool draggingEntered(const QMimeData* data) const;
    bool performDragOperation(const QMimeData* data);

    // The context menu for a row (selected first, without the click action); none outside a row.
    QMenu* menuForIndex(const QModelIndex& index);
    void ctxBrowserReveal();
    void ctxBrowserAddFavorite();
    void ctxBrowserTrash();

    // The confirmation's texts for trashing a folder holding `count` entries.
    static QString trashAlertMessage(const std::string& folderName);
    static QString trashAlertInformativeText(size_t count);

    // Applies the 13-point medium Hive font to the rows; true when it changed.
    bool applyCellFont();
    void hiveSchemeDidChange();

protected:
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class FolderColumnModel;
    void applyBackground();
    void reloadFrom(const std::string& keepPath);
    QModelIndex indexOfPath(const std::string& browserPath, bool* complete) const;

    FolderColumnModel* model_ = nullptr;
    TLBrowserCell* cell_ = nullptr;
    std::string rootPath_ = "/";
    std::string contextPath_;
    std::map<std::string, std::vector<std::string>> directoryCache_;
    QFont cellFont_;
    Observation schemeObservation_;
};

// Bounds the divider of the split view that stacks the browser pane above the sound list.
struct ColumnBrowserCenterSplitDelegate {
    // Positions are vertical coordinates; height is the split view's, thickness the divider's.
    static double constrainMinCoordinate(double proposed, double height, double thickness);
    static double constrainMaxCoordinate(double proposed, double height, double thickness);
    // Only the first pane (the browser) may collapse.
    static bool canCollapseSubview(int index, int count);
    // Makes a splitter follow these limits: thin divider, panes stacked, the browser collapsible.
    static void install(QSplitter* splitter);
};

}  // namespace tl
