#pragma once
// The dock rail: the column at the main window's left edge that lists the rooms of the current
// workspace as hexagon buttons in their groups, divided by thin lines, with the assistant's button
// and the help button at its foot, and the Recordings item below them. It fits its column to the height it gets: every item shrinks by
// one common factor when the window is too short, and the names go first when that factor would
// fall below 0.75 (DockMetrics). A double click on the rail toggles compact mode. Rebuilt when the
// workspace, the Hive look or the compact setting changes. Main thread only.
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "ui/shell/DockMetrics.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {

class HelpRailButton;
class HiveSchemeStore;
class SessionTape;
class ToolDockButton;
class WorkspaceStore;

class ToolDockView : public QWidget {
    Q_OBJECT
public:
    ToolDockView(ToolDockModel& model, HiveSchemeStore& hive, WorkspaceStore& workspace, QWidget* parent = nullptr);

    // The model's groups with only the tools the workspace shows (the Library always); empty
    // groups left out.
    std::vector<std::vector<ToolDockModel::Tool>> visibleGroups() const;
    // The Ctrl+digit of a tool: its place in the whole tool list, 1 to 9; hidden tools keep theirs.
    std::optional<char> shortcut(const ToolDockModel::Tool& tool) const;

    DockMetrics metrics() const { return metrics_; }
    const std::vector<ToolDockButton*>& buttons() const { return buttons_; }
    HelpRailButton* helpButton() const { return help_; }
    SessionTape* sessionTape() const { return tape_; }
    // The top of each divider line, in the rail's coordinates.
    const std::vector<double>& dividerPositions() const { return dividerYs_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void layoutColumn();

    ToolDockModel& model_;
    HiveSchemeStore& hive_;
    WorkspaceStore& workspace_;
    DockMetrics metrics_;
    std::vector<ToolDockButton*> buttons_;  // rooms, then developer entries, then the assistant
    HelpRailButton* help_ = nullptr;
    SessionTape* tape_ = nullptr;           // the Recordings item, last at the foot
    int roomButtons_ = 0;                    // the leading buttons that belong to groups
    std::vector<int> groupEnds_;             // index after each visible group's last button
    std::vector<double> dividerYs_;          // where the dividers are drawn
};

}  // namespace tl
