#include "ui/splash/SplashWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <functional>
#include <memory>

#include "ui/splash/SplashView.h"

namespace tl {
namespace {

class SplashEventMonitor;

// Process-wide, never torn down: the window, the monitor and any observers live until exit.
struct SplashState {
    QPointer<QWidget> window;
    QPointer<QTimer> autoClose;
    QPointer<QVariantAnimation> fade;
    // The splash's opacity, 0 to 1. The window follows it where the platform can make a window
    // translucent (X11); elsewhere (Wayland, offscreen) the window shows at full opacity
    // throughout and only the timing of the fades remains.
    double alpha = 0;
    SplashEventMonitor* monitor = nullptr;
    // Grows with every show, so a fade-out or safety hide begun before a new show leaves the new
    // splash alone.
    unsigned showCount = 0;
    bool fadingOut = false;
};

SplashState& state() {
    static SplashState shared;
    return shared;
}

bool splashIsShown() {
    const SplashState& s = state();
    return s.window && s.window->isVisible();
}

// Clicks and key presses count only once the splash is clearly on screen: early in the fade-in or
// once the fade-out began they pass through untouched.
bool splashTakesInput() { return splashIsShown() && state().alpha > 0.5 && !state().fadingOut; }

bool platformHasWindowOpacity() { return QGuiApplication::platformName() == "xcb"; }

void setAlpha(double alpha) {
    SplashState& s = state();
    s.alpha = alpha;
    if (s.window && platformHasWindowOpacity()) s.window->setWindowOpacity(alpha);
}

class SplashEventMonitor : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claiming the override keeps a shortcut from firing; the key press that follows is
            // then swallowed below like any other.
            if (!splashTakesInput()) return false;
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (!splashTakesInput()) return false;
            SplashWindowController::close();
            return true;
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            const auto* widget = qobject_cast<QWidget*>(receiver);
            if (press->button() == Qt::LeftButton && widget && widget->window() == state().window && splashTakesInput())
                SplashWindowController::close();
            return false;
        }
        default: return false;
        }
    }
};

void centreOnScreen(QWidget* splash, QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    splash->move(area.x() + (area.width() - splash->width()) / 2, area.y() + (area.height() - splash->height()) / 2);
}

bool isTool(const QWidget* widget) { return (widget->windowType() & Qt::WindowType_Mask) == Qt::Tool; }

// The program's main window, else the active window, else the first visible window that is
// neither the splash nor a tool window.
QWidget* anchorWindow(const QWidget* splash) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window != splash && window->isVisible() && qobject_cast<QMainWindow*>(window)) return window;
    if (QWidget* active = QApplication::activeWindow(); active && active != splash) return active;
    for (QWidget* window : windows)
        if (window != splash && window->isVisible() && !isTool(window)) return window;
    return nullptr;
}

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setObjectName("splashWindow");
    window->setWindowTitle("Tonalith");
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SplashView([] {
        // A click during the fade-in or fade-out passes through, as the event monitor lets it.
        if (splashTakesInput()) SplashWindowController::close();
    }, window));
    window->setFixedSize(SplashView::width, SplashView::height);
    centreOnScreen(window, nullptr);
    return window;
}

void animateOpacity(QWidget* window, double to, int milliseconds, std::function<void()> finished = {}) {
    SplashState& s = state();
    if (s.fade) s.fade->stop();
    auto* fade = new QVariantAnimation(window);
    fade->setDuration(milliseconds);
    fade->setStartValue(s.alpha);
    fade->setEndValue(to);
    QObject::connect(fade, &QVariantAnimation::valueChanged, window, [](const QVariant& value) { setAlpha(value.toDouble()); });
    if (finished) QObject::connect(fade, &QVariantAnimation::finished, window, std::move(finished));
    s.fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void cancelAutoClose() {
    SplashState& s = state();
    if (s.autoClose) {
        s.autoClose->stop();
        s.autoClose->deleteLater();
    }
    s.autoClose = nullptr;
}

}  // namespace

void SplashWindowController::showAtLaunch() { show(launchSeconds); }

void SplashWindowController::showAbout() { show(0); }

void SplashWindowController::show(double seconds) {
    SplashState& s = state();
    if (!s.window) s.window = makeWindow();
    QWidget* window = s.window;
    ++s.showCount;
    s.fadingOut = false;

    if (s.fade) s.fade->stop();
    setAlpha(0);
    place();
    window->show();
    window->raise();
    animateOpacity(window, 1, fadeInMilliseconds);

    // The main window may still be settling its frame: place again once this event is done, and
    // once more when a window first becomes active.
    QTimer::singleShot(0, window, [] {
        if (splashIsShown()) place();
    });
    auto activation = std::make_shared<QMetaObject::Connection>();
    *activation = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, window, [activation](QWindow* focus) {
        if (!focus) return;
        if (splashIsShown()) place();
        QObject::disconnect(*activation);
    });

    cancelAutoClose();
    if (seconds > 0) {
        auto* timer = new QTimer(window);
        timer->setSingleShot(true);
        timer->setInterval(static_cast<int>(seconds * 1000));
        QObject::connect(timer, &QTimer::timeout, window, [] { close(); });
        timer->start();
        s.autoClose = timer;
    }

    if (!s.monitor) {
        s.monitor = new SplashEventMonitor(qApp);
        qApp->installEventFilter(s.monitor);
    }
}

void SplashWindowController::close() {
    SplashState& s = state();
    cancelAutoClose();
    if (!splashIsShown() || s.fadingOut) return;
    s.fadingOut = true;
    const unsigned shown = s.showCount;
    QWidget* window = s.window;
    animateOpacity(window, 0, fadeOutMilliseconds, [shown] {
        SplashState& now = state();
        if (now.showCount == shown && now.window) now.window->hide();
    });
    // Should the animation not finish (no event loop turns for it), the splash still goes.
    QTimer::singleShot(safetyHideMilliseconds, window, [shown] {
        SplashState& now = state();
        if (now.showCount != shown || !splashIsShown()) return;
        if (now.fade) now.fade->stop();
        setAlpha(0);
        now.window->hide();
    });
}

void SplashWindowController::place() {
    QWidget* splash = state().window;
    if (!splash) return;
    QWidget* anchor = anchorWindow(splash);
    if (!anchor || anchor->frameGeometry().width() <= splash->width() / 2) {
        centreOnScreen(splash, anchor ? anchor->screen() : nullptr);
        return;
    }
    const QRect frame = anchor->frameGeometry();
    const double midX = frame.x() + frame.width() / 2.0;
    const double midY = frame.y() + frame.height() / 2.0;
    splash->move(static_cast<int>(std::lround(midX - splash->width() / 2.0)),
                 static_cast<int>(std::lround(midY - splash->height() / 2.0)));
}

QWidget* SplashWindowController::window() { return state().window; }

QTimer* SplashWindowController::pendingAutoClose() { return state().autoClose; }

double SplashWindowController::alpha() { return state().alpha; }

}  // namespace tl
