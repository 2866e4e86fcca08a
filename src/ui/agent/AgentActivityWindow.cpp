#include "ui/agent/AgentActivityWindow.h"

#include <QMenu>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/agent/AgentActivityView.h"
#include "ui/shared/MenuItemAction.h"
#include "ui/shared/WindowFrame.h"

namespace tl {
namespace {

constexpr const char* kFrameName = "AgentActivityWindow";
const QSize kContentSize(640, 380);
const QSize kMinimumContentSize(560, 320);

QWidget*& windowSlot() {
    static QWidget* window = nullptr;
    return window;
}

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle("Agent Activity");
    window->setAttribute(Qt::WA_DeleteOnClose, false);   // closing only hides it
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AgentActivityView(AgentActivityLog::shared(), window));
    centerWindowOnScreen(window, kContentSize);
    restoreWindowFrame(window, kFrameName, kMinimumContentSize);
    return window;
}

}  // namespace

void AgentActivityWindowController::show() {
    QWidget*& window = windowSlot();
    if (!window) window = makeWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* AgentActivityWindowController::window() { return windowSlot(); }

void installAgentActivityMenuItem(QMenu* windowMenu) {
    if (!windowMenu) return;
    QAction* item = windowMenu->addAction("Agent Activity", [] { AgentActivityWindowController::show(); });
    MenuItemAction::tag(*item, "activityWindow:");
}

}  // namespace tl
