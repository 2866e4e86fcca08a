#include "app/MenuAdditions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/MainMenu.h"
#include "app/MenuActionRegistry.h"
#include "platform/Defaults.h"

namespace tl::MenuAdditions {
namespace {

QMenu* topMenu(QMenuBar& menuBar, const char* title) {
    for (QAction* item : menuBar.actions())
        if (item->menu() && item->text() == title) return item->menu();
    return nullptr;
}

// The first anchor in depth-first order over the whole main menu wins.
bool insertAfter(QMenuBar& menuBar, MenuActionRegistry& actions, const QString& title, const std::string& action,
                 const std::string& anchor) {
    for (QAction* top : menuBar.actions())
        if (top->menu() && actions.insertMenuItemWithTitle(title, action, QKeySequence(), anchor, *top->menu()))
            return true;
    return false;
}

}  // namespace

void apply(QMenuBar& menuBar, MenuActionRegistry& actions, bool devBuild) {
    insertAfter(menuBar, actions, "Arranger", "arrangerWindow:", "instrumentsWindow:");
    insertAfter(menuBar, actions, QString::fromUtf8("Open Project\u2026"), "openProject:", "saveDocumentAs:");
    if (QMenu* file = topMenu(menuBar, MainMenu::fileTitle)) {
        const QList<QAction*> items = file->actions();
        for (int index = 1; index < items.size(); ++index) {
            if (MenuActionRegistry::actionOf(*items[index]) != "openProject:") continue;
            file->insertSeparator(items[index]);
            break;
        }
    }
    for (QAction* top : menuBar.actions())
        if (top->menu()) MenuActionRegistry::hideMenuItemsWithAction("showCapabilities:", *top->menu());
    // After the hiding, so that the Dev menu's capabilities item stays.
    if (devBuild) installDevMenu(menuBar, actions);

    QMenu* view = topMenu(menuBar, MainMenu::viewTitle);
    if (!view) return;
    view->addSeparator();
    QAction* compact = actions.makeItem("Compact Tool Dock", "toggleToolDockCompact:", QKeySequence(), view);
    compact->setCheckable(true);
    compact->setChecked(Defaults::standard().boolValue("ToolDockCompact", false));
    view->addAction(compact);
    view->addAction(actions.makeItem("Next Room", "nextRoom:", QKeySequence(Qt::CTRL | Qt::Key_Tab), view));
    view->addAction(
        actions.makeItem("Previous Room", "previousRoom:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), view));
    view->addAction(actions.makeItem("Open Room in New Window", "popOutRoom:", QKeySequence(), view));
}

void installDevMenu(QMenuBar& menuBar, MenuActionRegistry& actions) {
    auto* dev = new QMenu("Dev", &menuBar);
    const std::pair<const char*, const char*> items[] = {
        {"Musical Judge", "judgeWindow:"},
        {"Agent Activity", "activityWindow:"},
        {"Capabilities Catalog", "showCapabilities:"},
        {"Connect ChatGPT\u2026", "connectChatGPT:"},
        {"Add Selected Sounds as Wavetable\u2026", "addSelectionAsWavetable:"},
        {"Export Stock Wavetable Library\u2026", "exportStockWavetables:"},
    };
    for (const auto& [title, action] : items) dev->addAction(actions.makeItem(QString::fromUtf8(title), action, QKeySequence(), dev));
    QAction* help = nullptr;
    for (QAction* top : menuBar.actions())
        if (top->text() == MainMenu::helpTitle && !help) help = top;
    menuBar.insertMenu(help, dev);
    actions.validateBeforeShowing(*dev);
}

}  // namespace tl::MenuAdditions
