#include "app/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>

#include "ui/splash/SplashWindowController.h"

namespace tl {

MainWindow::MainWindow() {
    setWindowTitle("Tonalith");
    setMinimumSize(964, 640);
    setCentralWidget(new QLabel(QString()));

    applicationMenu_ = menuBar()->addMenu("Tonalith");
    aboutAction_ = applicationMenu_->addAction("About Tonalith", this, [] { SplashWindowController::showAbout(); });
    applicationMenu_->addSeparator();
    QAction* quit = applicationMenu_->addAction("Quit Tonalith", qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    fileMenu_ = menuBar()->addMenu("File");
    windowMenu_ = menuBar()->addMenu("Window");
    windowMenu_->addAction("Minimize", QKeySequence("Ctrl+M"), this, &QWidget::showMinimized);
}

}  // namespace tl
