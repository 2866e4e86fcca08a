#include "app/UpdateMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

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
        QMessageBox* notice = makeNotice(result, parent);
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->open();
    });
    AppUpdater::startup();
}

QAction* UpdateMenu::installMenuItem(QMenuBar* mainMenu) {
    if (!mainMenu || mainMenu->actions().isEmpty()) return nullptr;
    QMenu* applicationMenu = mainMenu->actions().first()->menu();
    if (!applicationMenu) return nullptr;

    auto* item = new QAction(title, applicationMenu);
    QObject::connect(item, &QAction::triggered, item, [] { AppUpdater::checkForUpdates(); });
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

QMessageBox* UpdateMenu::makeNotice(const UpdateCheckResult& result, QWidget* parent) {
    auto* notice = new QMessageBox(parent);
    notice->setWindowTitle("Software Update");
    notice->setStandardButtons(QMessageBox::Ok);
    switch (result.kind) {
    case UpdateCheckResult::Kind::updateAvailable:
        notice->setIcon(QMessageBox::Information);
        notice->setText("A new version of Tonalith is available!");
        notice->setInformativeText("Tonalith " + QString::fromStdString(result.newest->displayVersion()) +
                                   " is now available\u2014you have " + thisVersion() +
                                   ". Install it with your system's package manager.");
        break;
    case UpdateCheckResult::Kind::upToDate:
        notice->setIcon(QMessageBox::Information);
        notice->setText("You're up to date!");
        notice->setInformativeText("Tonalith " + QString::fromStdString(shortVersion()) +
                                   " is currently the newest version available.");
        break;
    case UpdateCheckResult::Kind::failed:
        notice->setIcon(QMessageBox::Warning);
        notice->setText("Update Error!");
        notice->setInformativeText(QString::fromStdString(result.error));
        break;
    case UpdateCheckResult::Kind::noFeed:
        notice->setIcon(QMessageBox::Information);
        notice->setText("Updates come from your package manager");
        notice->setInformativeText("This is Tonalith " + thisVersion() +
                                   ". Newer versions are installed with your system's package manager.");
        break;
    }
    return notice;
}

}  // namespace tl
