#pragma once
// The main window and its main menu (the menus of MainMenu, with Quit and Minimize, which act on this
// window). Launch steps of other areas add their items to these menus.
#include <QMainWindow>

#include <functional>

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
    QMenu* helpMenu() const { return helpMenu_; }
    // A top-level menu by its title, or nothing.
    QMenu* topMenu(const QString& title) const;
    QAction* aboutAction() const { return aboutAction_; }
    // The Window menu's Live Listening item (the launch removes it while that feature is off).
    QAction* liveListeningMenuItem() const;

    // What Quit and closing this window do once the application delegate has its quit sequence;
    // until then they quit at once.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
    void requestQuit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> quitHandler_;
    QMenu* applicationMenu_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* aboutAction_ = nullptr;
};

}  // namespace tl
