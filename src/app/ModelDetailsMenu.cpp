#include "app/ModelDetailsMenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/MenuActionRegistry.h"
#include "foundation/ProgramFolders.h"
#include "foundation/Settings.h"
#include "library/AudioMLClassifer.h"
#include "library/CategoryFolders.h"
#include "platform/Queue.h"
#include "ui/library/ModelDetails.h"
#include "ui/widgets/AlertView.h"

namespace tl {

void ModelDetailsMenu::startup(QMainWindow& window) {
    QPointer<QMainWindow> parent(&window);
    setCategoryFolderAlertPresenter([parent](const std::string& message, const std::string& informative) {
        // A sheet on the main window while there is one, else a free-standing modal alert; either
        // way the next folder waits for this one to be answered (the folders are made on the main
        // thread's behalf, so the alert runs there and waits).
        AlertView::showModalSheetWithTitle(QString::fromStdString(message), QString::fromStdString(informative), "OK",
                                           std::nullopt, std::nullopt, parent);
    });
    ModelDetails::setCategoryFolderMaker([](const std::optional<std::filesystem::path>& root) { makeCategoryFolders(root); });
    installMenuItem(window);
    if (Settings::showModelDetailsAtLaunch() && !testHooksEnabled()) {
        // After the main window has been shown, so that the sheet has its window.
        onMain([parent] {
            if (parent) presentModelDetails(*parent);
        });
    }
}

QAction* ModelDetailsMenu::installMenuItem(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    QMenu* menu = nullptr;
    QAction* windowItem = nullptr;
    for (QAction* item : bar->actions()) {
        if (!item->menu()) continue;
        if (item->text() == menuTitle && !menu) menu = item->menu();
        if (item->text() == "Window" && !windowItem) windowItem = item;
    }
    if (!menu) {
        menu = new QMenu(menuTitle, bar);
        bar->insertMenu(windowItem, menu);
    }
    QPointer<QMainWindow> parent(&window);
    QAction* item = menu->addAction(title, menu, [parent] {
        if (parent) presentModelDetails(*parent);
    });
    // The main menu's action registry takes the item over once the launch has bound its actions.
    MenuActionRegistry::tagItem(*item, "modelDetails:");
    return item;
}

ModelDetails* ModelDetailsMenu::presentModelDetails(QMainWindow& window) {
    auto labels = AudioMLClassifer::tonalithModelCategories();
    if (!labels) return nullptr;
    auto* sheet = new ModelDetails(&window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->details = std::move(*labels);
    sheet->open();
    return sheet;
}

}  // namespace tl
