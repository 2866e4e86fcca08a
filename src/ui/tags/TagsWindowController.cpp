#include "ui/tags/TagsWindowController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/shared/MenuItemAction.h"
#include "ui/shared/WindowFrame.h"
#include "ui/tags/TagsWindowView.h"

namespace tl {
namespace {

const QSize contentSize(620, 520);

QWidget*& windowSlot() {
    static QWidget* window = nullptr;
    return window;
}

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle("Tags");
    window->setAttribute(Qt::WA_DeleteOnClose, false);  // closing only hides it
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TagsWindowView(window));
    // The frame is not remembered: every launch starts centred at the same size.
    centerWindowOnScreen(window, contentSize);
    return window;
}

}  // namespace

void TagsWindowController::startup(QMenuBar* mainMenu) {
    if (!mainMenu) return;
    for (QAction* item : mainMenu->actions()) {
        if (item->text() != "Window") continue;
        QMenu* windowMenu = item->menu();
        if (!windowMenu) return;
        QAction* tags = windowMenu->addAction(menuTitle, [] { show(); });
        tags->setToolTip("Your tags in groups: add, rename, delete, import Pelisound's");
        windowMenu->setToolTipsVisible(true);
        MenuItemAction::tag(*tags, showAction);
        return;
    }
}

void TagsWindowController::show() {
    QWidget*& window = windowSlot();
    if (!window) window = makeWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* TagsWindowController::window() { return windowSlot(); }

}  // namespace tl
