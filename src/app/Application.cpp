#include "app/Application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "foundation/VersionText.h"
#include "platform/Queue.h"
#include "ui/hive/HiveFonts.h"

namespace tl {

void applyApplicationIdentity() {
    QApplication::setApplicationName("Tonalith");
    QApplication::setApplicationDisplayName("Tonalith");
    QApplication::setApplicationVersion(QString::fromStdString(appVersionWithBuild()));
}

int runApplication(int argc, char** argv, const ProcessMode& mode) {
    // Without a display the program still runs, MCP endpoint included, on Qt's offscreen platform.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    applyApplicationIdentity();
    registerHiveFonts();

    // A second start hands its files to the program already running and ends here.
    SingleInstance instance(SingleInstance::socketPath(testMCPPort()));
    // The help PDF run opens nothing: its path is where the PDF goes, not a file to add.
    const QStringList files = mode.kind == ProcessModeKind::helpPdf
                                  ? QStringList()
                                  : SingleInstance::fileArguments(QCoreApplication::arguments());
    if (mode.kind != ProcessModeKind::helpPdf) {
        switch (instance.handOffOrListen(files)) {
        case SingleInstance::Role::handedOff:
            return 0;
        case SingleInstance::Role::unanswered:
            std::fprintf(stderr, "Tonalith: Tonalith is already running but does not answer; try again once it responds\n");
            return 1;
        case SingleInstance::Role::running:
            break;
        }
    }
    // A stop signal from outside (a service manager, a terminal's Ctrl-C) quits like Quit does.
    QuitSignals quitSignals;

    MainWindow window;
    AppDelegate delegate(window);
    if (const auto port = testMCPPort()) delegate.setMCPPort(*port);
    if (!delegate.applicationWillFinishLaunching()) return 0;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    window.show();
    const auto openFiles = [&delegate](const QStringList& paths) {
        std::vector<std::string> list;
        for (const QString& path : paths) list.push_back(path.toStdString());
        delegate.openFiles(list);
    };
    QObject::connect(&instance, &SingleInstance::openRequested, &window, openFiles);
    if (!files.isEmpty()) openFiles(files);
    const int status = QApplication::exec();
    // Let queued writes (history, captures, settings) finish before libraries are torn down.
    Queue::finishPendingWork(std::chrono::seconds(5));
    return status;
}

}  // namespace tl
