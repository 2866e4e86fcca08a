#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>

#include "app/MainMenu.h"
#include "app/MenuActionRegistry.h"
#include "ui/splash/SplashWindowController.h"

namespace tl {

MainWindow::MainWindow() {
    setWindowTitle("Tonalith");
    setMinimumSize(964, 640);
    // The Library view and the tool dock are laid into it by the dock's installation.
    setCentralWidget(new QWidget);

    MainMenu::build(*menuBar());
    applicationMenu_ = topMenu(MainMenu::applicationTitle);
    fileMenu_ = topMenu(MainMenu::fileTitle);
    viewMenu_ = topMenu(MainMenu::viewTitle);
    windowMenu_ = topMenu(MainMenu::windowTitle);
    helpMenu_ = topMenu(MainMenu::helpTitle);

    // About, Quit and Minimize work from the start; the launch's menu actions take them over with
    // the other items.
    for (QAction* item : applicationMenu_->actions())
        if (MenuActionRegistry::actionOf(*item) == "aboutWindow:") aboutAction_ = item;
    connect(aboutAction_, &QAction::triggered, this, [] { SplashWindowController::showAbout(); });
    applicationMenu_->addSeparator();
    QAction* quit = applicationMenu_->addAction("Quit Tonalith", this, &MainWindow::requestQuit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    MenuActionRegistry::tagItem(*quit, "terminate:");

    QAction* firstWindowItem = windowMenu_->actions().isEmpty() ? nullptr : windowMenu_->actions().first();
    auto* minimize = new QAction("Minimize", windowMenu_);
    minimize->setShortcut(QKeySequence("Ctrl+M"));
    connect(minimize, &QAction::triggered, this, &QWidget::showMinimized);
    MenuActionRegistry::tagItem(*minimize, "performMiniaturize:");
    windowMenu_->insertAction(firstWindowItem, minimize);
    windowMenu_->insertSeparator(firstWindowItem);
}

QAction* MainWindow::liveListeningMenuItem() const { return menuBar()->findChild<QAction*>("liveListeningMenuItem"); }

QMenu* MainWindow::topMenu(const QString& title) const {
    for (QAction* item : menuBar()->actions())
        if (item->menu() && item->text() == title) return item->menu();
    return nullptr;
}

void MainWindow::requestQuit() {
    if (quitHandler_) quitHandler_();
    else QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, so it goes through the same questions as Quit.
    if (!quitHandler_) return QMainWindow::closeEvent(event);
    event->ignore();
    quitHandler_();
}

}  // namespace tl
