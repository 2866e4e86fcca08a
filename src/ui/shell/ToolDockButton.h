#pragma once
// One entry of the dock rail: a hexagon with the entry's icon and, when the rail has room, its name
// underneath, with marks for the room shown (a bar at the left), the assistant pane shown (a
// chevron), a window of its own open (an accent dot) and sounding (a green dot). A click shows the
// room (with Alt: in its own window), Ctrl+digit does the same, the context menu offers help, a
// window of its own and "Show Here", and the Tracks, DJ, Explorer and Devur buttons take dropped
// sound files. Hovering shows the dock tip. Redrawn from the shared model. Main thread only.
#include <QAbstractButton>

#include <optional>
#include <string>
#include <utility>

#include "ui/shell/DockMetrics.h"
#include "ui/shell/ToolDockModel.h"

class QMenu;

namespace tl {

class ToolDockButton : public QAbstractButton {
    Q_OBJECT
public:
    // `shortcut` is the digit of Ctrl+digit, none for the assistant and from the tenth tool on.
    ToolDockButton(ToolDockModel::Tool tool, ToolDockModel& model, std::optional<char> shortcut, DockMetrics metrics,
                   QWidget* parent = nullptr);

    const ToolDockModel::Tool& tool() const { return tool_; }
    std::optional<char> shortcut() const { return shortcut_; }
    void setMetrics(DockMetrics metrics);

    // The assistant's entry while its pane shows; a room entry (not the explorer) whose room is current.
    bool isCurrent() const;
    // Title and line of the hover tip, " Playing now." appended while the entry sounds.
    static std::pair<QString, QString> tipText(const ToolDockModel::Tool& tool, bool playing);
    // The context menu: "Help for <name>", "Open in New Window" (not the Library), "Show Here"
    // (rooms but the explorer).
    QMenu* makeMenu(QWidget* parent);
    // Only the Tracks, DJ, Explorer and Devur entries take dropped files.
    static bool takesDrops(const std::string& entryID);

    bool isHovering() const { return hovering_; }
    bool isDropTargeted() const { return dropTargeted_; }
    // The hexagon's rectangle, which the tip follows.
    QRectF hexRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void activate(bool openSeparately);
    void showTip(bool show);
    void refresh();

    ToolDockModel::Tool tool_;
    ToolDockModel& model_;
    std::optional<char> shortcut_;
    DockMetrics m_;
    bool hovering_ = false;
    bool dropTargeted_ = false;
    Qt::KeyboardModifiers clickModifiers_;  // held when the click's button came up
};

}  // namespace tl
