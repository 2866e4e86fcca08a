#pragma once
// The one root widget of each hostable room or tool content: the content's own view, with the room
// help button laid over its top right corner. The same kind of root serves the main window's room
// container, the assistant pane and the content's own window; the dock's hosts mark theirs with
// setInToolDock, which hides the help button. Rooms that take requests for the assistant carry
// its strip (VessaStrip) along their bottom edge. Contents whose subsystem is not in this build show a
// plain notice saying so. Main thread only.
#include <QWidget>

#include <functional>
#include <string>

#include "ui/shell/RoomTool.h"

namespace tl {

class RoomHelpButton;

class RoomContent : public QWidget {
    Q_OBJECT
public:
    // `openHelp` receives the content's id when its help button is clicked (the program's own
    // opener by default).
    explicit RoomContent(RoomTool tool, QWidget* parent = nullptr, std::function<void(const std::string&)> openHelp = {});

    RoomTool tool() const { return tool_; }
    // The content's own view, filling the root.
    QWidget* roomView() const { return roomView_; }
    RoomHelpButton* helpButton() const { return helpButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeHelpButton();

    RoomTool tool_;
    QWidget* roomView_ = nullptr;
    RoomHelpButton* helpButton_ = nullptr;
};

// The content's own view, built on its subsystem's shared objects.
QWidget* makeRoomView(RoomTool tool, QWidget* parent = nullptr);

}  // namespace tl
