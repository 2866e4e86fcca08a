#pragma once
// The small question-mark button in the top right corner of a room's content: it opens Help at
// that room's entry. Inside the tool dock it is absent (hidden, taking no space), since the dock
// has a help button of its own; it follows the inToolDock mark of its ancestors. Main thread only.
#include <QToolButton>

#include <functional>
#include <string>

namespace tl {

class RoomHelpButton : public QToolButton {
    Q_OBJECT
public:
    // Space around the symbol, and the distance from the content's right edge, in pixels.
    static constexpr int padding = 8;
    static constexpr int rightInset = 40;

    // `openHelp` receives `room` on a click (the program's own opener by default).
    RoomHelpButton(std::string room, std::string title, QWidget* parent = nullptr,
                   std::function<void(const std::string&)> openHelp = {});

    const std::string& room() const { return room_; }
    const std::string& title() const { return title_; }

    // Shows or hides the button for the inToolDock mark it sees now.
    void refreshForDock();

protected:
    bool event(QEvent* event) override;

private:
    std::string room_;
    std::string title_;
    std::function<void(const std::string&)> openHelp_;
};

}  // namespace tl
