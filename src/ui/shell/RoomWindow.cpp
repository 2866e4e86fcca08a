#include "ui/shell/RoomWindow.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

#include "ui/shell/RoomContent.h"

namespace tl {
namespace {

QWidget* showKept(const std::string& title, const std::function<QWidget*(QWidget*)>& makeContent) {
    static std::map<std::string, QPointer<QWidget>> windows;
    QPointer<QWidget>& window = windows[title];
    if (!window) {
        window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QString::fromStdString(title));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(makeContent(window));
        window->resize(900, 640);
    }
    window->show();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

QWidget* showRoomWindow(RoomTool tool) {
    return showKept(roomToolTitle(tool), [tool](QWidget* parent) { return new RoomContent(tool, parent); });
}

QWidget* showAssistantWindow() {
    return showKept("Vessa Sonic Agent", [](QWidget* parent) { return new RoomContent(RoomTool::vessa, parent); });
}

QWidget* showNotInThisBuildWindow(const std::string& title) {
    return showKept(title, [title](QWidget* parent) {
        auto* notice = new QLabel(QString::fromStdString(title + " is not in this build yet."), parent);
        notice->setObjectName("windowNotInThisBuild");
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        return notice;
    });
}

}  // namespace tl
