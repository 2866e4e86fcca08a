#pragma once
// The splash window: shown for two and a half seconds at launch and, with no time limit, as the
// About box. There is one splash window per process, made on first show and then only hidden and
// shown again; it fades in over the main window and fades out on a click in it or on any key press
// in the program. Used only through its static functions, on the main thread; the delayed
// auto-close, the second placement and the safety hide are posted to the main thread's event loop.
//
// The key presses and clicks are watched by an event filter on the application (installed on the
// first show and kept), which acts only while the splash is shown with an opacity above 0.5 and
// not fading out.
#include <QPointer>

class QTimer;
class QWidget;

namespace tl {

class SplashWindowController {
public:
    static constexpr double launchSeconds = 2.5;
    static constexpr int fadeInMilliseconds = 350;
    static constexpr int fadeOutMilliseconds = 300;
    static constexpr int safetyHideMilliseconds = 400;

    // show(2.5).
    static void showAtLaunch();
    // show(0): stays until a click in it or a key press.
    static void showAbout();
    // Fades the splash out; nothing when it is not shown.
    static void close();

    // Fades the splash in over the main window; a duration above 0 closes it after that many
    // seconds. A show while it is shown restarts the fade and replaces any pending auto-close.
    static void show(double seconds);

    // Centres the splash on the anchor window (the main window, else the active window, else the
    // first visible window that is neither the splash nor a tool window) when the anchor is wider
    // than half the splash; otherwise on the screen.
    static void place();

    // The splash window, none before the first show.
    static QWidget* window();
    // The pending auto-close, none when there is none.
    static QTimer* pendingAutoClose();
    // The splash's opacity, 0 (hidden or just shown) to 1 (fully faded in).
    static double alpha();
};

}  // namespace tl
