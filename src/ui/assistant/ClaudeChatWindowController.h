#pragma once
// The assistant's chat window, "Vessa Sonic Agent": the whole conversation of the shared chat
// engine, kept up to date as entries arrive. Made on first use and kept for the process; opened
// from the assistant strip when no tool dock is installed. It shows the transcript only: typing
// goes through the rooms' strips. Main thread.
class QWidget;

namespace tl {

class ClaudeChatWindowController {
public:
    // Creates the window on first use, shows it and brings it to the front.
    static void openWindow();
    // The window, none before the first openWindow().
    static QWidget* window();
};

}  // namespace tl
