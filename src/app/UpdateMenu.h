#pragma once
// "Check for Updates…" in the application menu and the notice that reports what a check found.
// Updates are installed by the package manager, so the notice says where a newer version is to
// be had and nothing more. Main thread.
#include <memory>

#include "foundation/AppUpdater.h"
#include "ui/widgets/AlertView.h"

class QAction;
class QMenuBar;

namespace tl {

class UpdateMenu {
public:
    static constexpr const char* title = "Check for Updates\u2026";
    // The item's action in the main menu's action registry.
    static constexpr const char* actionName = "checkForUpdates:";

    // Launch step: adds the menu item, makes the notice the updater's presenter and starts the
    // updater (AppUpdater::startup).
    static void startup(QMenuBar* mainMenu);

    // Inserts the item after the application menu's first "About…" item, at the top when there is
    // none; nothing without an application menu. Added on every call.
    static QAction* installMenuItem(QMenuBar* mainMenu);

    // The notice for a result, set up but not shown.
    static std::unique_ptr<Alert> makeNotice(const UpdateCheckResult& result);
};

}  // namespace tl
