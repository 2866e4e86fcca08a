#include "app/UpdateMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/MenuActionRegistry.h"
#include "foundation/VersionText.h"

namespace tl {

namespace {

QString thisVersion() {
    const std::string build = buildNumber();
    return QString::fromStdString(shortVersion() + (build.empty() ? "" : " (build " + build + ")"));
}

}  // namespace

void UpdateMenu::startup(QMenuBar* mainMenu) {
    installMenuItem(mainMenu);
    QPointer<QWidget> parent = mainMenu ? mainMenu->window() : nullptr;
    AppUpdater::setPresenter([parent](const UpdateCheckResult& result) {
        AlertView::beginSheet(makeNotice(result), parent);
    });
    AppUpdater::startup();
}

QAction* UpdateMenu::installMenuItem(QMenuBar* mainMenu) {
    if (!mainMenu || mainMenu->actions().isEmpty()) return nullptr;
    QMenu* applicationMenu = mainMenu->actions().first()->menu();
    if (!applicationMenu) return nullptr;

    auto* item = new QAction(title, applicationMenu);
    QObject::connect(item, &QAction::triggered, item, [] { AppUpdater::checkForUpdates(); });
    MenuActionRegistry::tagItem(*item, actionName);
    const QList<QAction*> items = applicationMenu->actions();
    QAction* before = items.isEmpty() ? nullptr : items.first();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->text().startsWith("About")) {
            before = i + 1 < items.size() ? items[i + 1] : nullptr;
            break;
        }
    }
    applicationMenu->insertAction(before, item);
    return item;
}

std::unique_ptr<Alert> UpdateMenu::makeNotice(const UpdateCheckResult& result) {
    QString message;
    QString informative;
    AlertStyle style = AlertStyle::informational;
    switch (result.kind) {
    case UpdateCheckResult::Kind::updateAvailable:
        message = "A new version of Tonalith is available!";
        informative = "Tonalith " + QString::fromStdString(result.newest->displayVersion()) + " is now available\u2014you have " +
                      thisVersion() + ". Install it with your system's package manager.";
        break;
    case UpdateCheckResult::Kind::upToDate:
        message = "You're up to date!";
        informative = "Tonalith " + QString::fromStdString(shortVersion()) + " is currently the newest version available.";
        break;
    case UpdateCheckResult::Kind::failed:
        style = AlertStyle::warning;
        message = "Update Error!";
        informative = QString::fromStdString(result.error);
        break;
    case UpdateCheckResult::Kind::noFeed:
        message = "Updates come from your package manager";
        informative = "This is Tonalith " + thisVersion() + ". Newer versions are installed with your system's package manager.";
        break;
    }
    auto notice = AlertView::makeAlert(message, informative, {QStringLiteral("OK")}, style);
    notice->setWindowTitle("Software Update");
    return notice;
}

}  // namespace tl
