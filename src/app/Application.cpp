#include "app/Application.h"

#include <QApplication>
#include <cstdlib>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "foundation/VersionText.h"
#include "platform/Queue.h"

namespace tl {

void applyApplicationIdentity() {
    QApplication::setApplicationName("Tonalith");
    QApplication::setApplicationDisplayName("Tonalith");
    QApplication::setApplicationVersion(QString::fromStdString(appVersionWithBuild()));
}

int runApplication(int argc, char** argv, const ProcessMode&) {
    // Without a display the program still runs, MCP endpoint included, on Qt's offscreen platform.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    applyApplicationIdentity();
    // A stop signal from outside (a service manager, a terminal's Ctrl-C) quits like Quit does.
    QuitSignals quitSignals;

    MainWindow window;
    AppDelegate delegate(window);
    if (const auto port = testMCPPort()) delegate.setMCPPort(*port);
    if (!delegate.applicationWillFinishLaunching()) return 0;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    window.show();
    const int status = QApplication::exec();
    // Let queued writes (history, captures, settings) finish before libraries are torn down.
    Queue::finishPendingWork(std::chrono::seconds(5));
    return status;
}

}  // namespace tl
