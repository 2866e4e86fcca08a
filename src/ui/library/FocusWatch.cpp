#include "ui/library/FocusWatch.h"

#include <execinfo.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "platform/Log.h"

namespace tl {

namespace {

// There is no application registry to ask which program is in front, so that part reads "?".
constexpr const char* frontmost = "?";

std::string activeWindowTitle() {
    QWidget* active = QApplication::activeWindow();
    return active ? active->windowTitle().toStdString() : std::string("none");
}

class DeactivationFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate) {
            const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
            logLine(std::string("[FocusWatch] main window resigned key; frontmost=") + frontmost +
                                  " keyWindow=" + activeWindowTitle() + " active=" + (active ? "1" : "0") + "\n" +
                                  FocusWatch::callStackExcerpt());
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

std::string FocusWatch::callStackExcerpt(int lines) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string text;
    for (int i = 0; i < count && i < lines && symbols; ++i) {
        if (i > 0) text += '\n';
        text += symbols.get()[i];
    }
    return text;
}

void FocusWatch::installIfWanted(QWidget* window) {
    static bool installed = false;
    if (installed || !window || !std::getenv("TONALITH_TEST_HOOKS")) return;
    installed = true;
    window->installEventFilter(new DeactivationFilter(window));
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) return;
        logLine(std::string("[FocusWatch] APP resigned active; frontmost=") + frontmost + "\n" +
                              callStackExcerpt());
    });
}

}  // namespace tl
