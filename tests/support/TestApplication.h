#pragma once
// The one QApplication of an interface test process (offscreen, set by the test main), made on
// first use, and the titles of a menu's items for checking what launch steps installed.
#include <QApplication>
#include <QMenu>
#include <QStringList>

namespace tl::test {

// Made once and never destroyed: destroying it at exit, after Qt's own globals, crashes a process
// that has shown a window or handled a key.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "tl_tests_app";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Item titles in order; a separator reads "-".
inline QStringList menuTitles(const QMenu* menu) {
    QStringList out;
    for (const QAction* action : menu->actions()) out << (action->isSeparator() ? QString("-") : action->text());
    return out;
}

}  // namespace tl::test
