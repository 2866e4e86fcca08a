#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>

#include "ui/splash/SplashWindowController.h"

namespace tl {

MainWindow::MainWindow() {
    setWindowTitle("Tonalith");
    setMinimumSize(964, 640);
    // The Library view and the tool dock are laid into it by the dock's installation.
    setCentralWidget(new QWidget);

    applicationMenu_ = menuBar()->addMenu("Tonalith");
    aboutAction_ = applicationMenu_->addAction("About Tonalith", this, [] { SplashWindowController::showAbout(); });
    applicationMenu_->addSeparator();
    QAction* quit = applicationMenu_->addAction("Quit Tonalith", this, &MainWindow::requestQuit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    fileMenu_ = menuBar()->addMenu("File");
    viewMenu_ = menuBar()->addMenu("View");
    windowMenu_ = menuBar()->addMenu("Window");
    windowMenu_->addAction("Minimize", QKeySequence("Ctrl+M"), this, &QWidget::showMinimized);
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
