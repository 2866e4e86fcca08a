#pragma once
// The question mark below the dock's room buttons: opens Help at the entry of the room shown, and
// tells so in the dock tip while hovered. Main thread only.
#include <QAbstractButton>

#include "ui/shell/DockMetrics.h"

namespace tl {

class ToolDockModel;

class HelpRailButton : public QAbstractButton {
    Q_OBJECT
public:
    HelpRailButton(ToolDockModel& model, DockMetrics metrics, QWidget* parent = nullptr);
    void setMetrics(DockMetrics metrics);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ToolDockModel& model_;
    DockMetrics m_;
};

}  // namespace tl
