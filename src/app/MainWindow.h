#pragma once
// The main window and its main menu: the application menu (About, Quit), File, View and Window. Launch
// steps of other areas add their items to these menus; nothing removes them.
#include <QMainWindow>

class QMenu;

namespace tl {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();

    QMenu* applicationMenu() const { return applicationMenu_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* windowMenu() const { return windowMenu_; }
    QAction* aboutAction() const { return aboutAction_; }

private:
    QMenu* applicationMenu_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QAction* aboutAction_ = nullptr;
};

}  // namespace tl
