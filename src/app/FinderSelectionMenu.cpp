#include "app/FinderSelectionMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/MenuActionRegistry.h"
#include "foundation/FinderSelectionHelper.h"
#include "platform/Error.h"
#include "ui/widgets/AlertView.h"

namespace tl {

namespace {

void showAlert(QWidget* parent, const QString& message, const QString& informative) {
    const auto alert = AlertView::makeAlert(message, informative, {QStringLiteral("OK")}, AlertStyle::warning);
    runAlertAsSheet(*alert, parent);
}

}  // namespace

FinderSelectionMenu& FinderSelectionMenu::shared() {
    static FinderSelectionMenu* state = new FinderSelectionMenu();   // lives as long as the menus
    return *state;
}

void FinderSelectionMenu::startup(QMenuBar* mainMenu) {
    if (!mainMenu || !FinderSelectionHelper::companionIsPresent()) return;
    QMenu* windowMenu = nullptr;
    for (QAction* item : mainMenu->actions()) {
        if (item->text() == "Window") {
            windowMenu = item->menu();
            break;
        }
    }
    if (!windowMenu) return;

    QPointer<QWidget> alertParent = mainMenu->window();
    windowMenu->addSeparator();
    QAction* open = windowMenu->addAction(openTitle);
    open->setToolTip("A floating panel that follows what is selected in the file manager and plays it");
    windowMenu->setToolTipsVisible(true);
    QObject::connect(open, &QAction::triggered, &shared(), [alertParent] { openPanel(alertParent); });
    MenuActionRegistry::tagItem(*open, openAction);

    QAction* login = windowMenu->addAction(loginTitle);
    login->setObjectName(loginActionName);
    login->setCheckable(true);
    QObject::connect(login, &QAction::triggered, &shared(), [alertParent] { toggleLogin(alertParent); });
    MenuActionRegistry::tagItem(*login, loginAction);

    QObject::connect(windowMenu, &QMenu::aboutToShow, &shared(), [windowMenu] { shared().menuNeedsUpdate(windowMenu); });
}

void FinderSelectionMenu::openPanel(QWidget* alertParent) {
    try {
        FinderSelectionHelper::openCompanion();
    } catch (const Error& error) {
        showAlert(alertParent, "Couldn't open Finder Selection.", QString::fromStdString(error.message()));
    }
}

void FinderSelectionMenu::toggleLogin(QWidget* alertParent) {
    try {
        FinderSelectionHelper::toggleLogin();
    } catch (const Error& error) {
        showAlert(alertParent, "Couldn't change the login item.",
                  QString::fromStdString(error.message()) + "\n\nThe desktop's Autostart settings list it too.");
    }
}

void FinderSelectionMenu::menuNeedsUpdate(QMenu* menu) {
    for (QAction* item : menu->actions()) {
        if (item->objectName() != loginActionName) continue;
        item->setChecked(opensAtLogin());
    }
}

bool FinderSelectionMenu::opensAtLogin() {
    return FinderSelectionHelper::loginItemStatus() == FinderSelectionHelper::LoginItemStatus::enabled;
}

}  // namespace tl
