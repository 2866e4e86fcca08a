#pragma once
// The Window menu items of the companion "tonalith-finder": "Finder Selection" opens it and
// "Open Finder Selection at Login" registers or unregisters it as an autostart entry, with a
// check mark read afresh each time the Window menu is about to show. Added once at launch, only
// when the companion is installed. Main thread.
#include <QObject>

class QMenu;
class QMenuBar;
class QWidget;

namespace tl {

class FinderSelectionMenu : public QObject {
    Q_OBJECT
public:
    static constexpr const char* openTitle = "Finder Selection";
    static constexpr const char* loginTitle = "Open Finder Selection at Login";
    static constexpr const char* loginActionName = "finderSelectionToggleLogin";
    // The items' actions in the main menu's action registry.
    static constexpr const char* openAction = "openFinderSelection:";
    static constexpr const char* loginAction = "toggleFinderSelectionLogin:";

    // The one object that keeps the Window menu's login item in step.
    static FinderSelectionMenu& shared();

    // Appends the items to the main menu's "Window" menu; nothing when the companion is not
    // installed or there is no such menu.
    static void startup(QMenuBar* mainMenu);

    // Menu actions. Failures are shown to the person in an alert over `alertParent`.
    static void openPanel(QWidget* alertParent);
    static void toggleLogin(QWidget* alertParent);

    // Whether the companion is registered to open at login (the login item's check mark).
    static bool opensAtLogin();
    // Sets the check mark of every login item of the menu from the autostart entry.
    void menuNeedsUpdate(QMenu* menu);

private:
    FinderSelectionMenu() = default;
};

}  // namespace tl
