#include "app/Application.h"

#include <QApplication>
#include <cstdlib>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"

namespace tl {

int runApplication(int argc, char** argv, const ProcessMode&) {
    // Without a display the program still runs, MCP endpoint included, on Qt's offscreen platform.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tonalith");
    QApplication::setApplicationDisplayName("Tonalith");

    MainWindow window;
    AppDelegate delegate(window);
    if (!delegate.applicationWillFinishLaunching()) return 0;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    window.show();
    return QApplication::exec();
}

}  // namespace tl
