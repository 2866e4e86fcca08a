#pragma once
// "Model Details…" in the Knowledge menu: presents the model details sheet over the main window
// with the sound model's category labels, at the person's command and at launch when the setting
// asks for it. Also connects the sheet's folder export and its alerts to the interface. Main thread.
class QAction;
class QMainWindow;
class QMenuBar;

namespace tl {

class ModelDetails;

class ModelDetailsMenu {
public:
    static constexpr const char* menuTitle = "Knowledge";
    static constexpr const char* title = "Model Details\u2026";

    // Launch step: connects the folder export and its alerts, adds the menu item, and presents the
    // sheet once the window is up when "showModelDetailsAtLaunch" is on (never while automation's
    // TONALITH_TEST_HOOKS is "1": a sheet would stand in its way).
    static void startup(QMainWindow& window);

    // Appends the item to the main menu's "Knowledge" menu, made before "Window" (or at the end)
    // when there is none.
    static QAction* installMenuItem(QMainWindow& window);

    // A new sheet over the window with the model's category labels, shown; nothing while the
    // labels are not known.
    static ModelDetails* presentModelDetails(QMainWindow& window);
};

}  // namespace tl
