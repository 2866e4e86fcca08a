#pragma once
// SIGTERM and SIGINT as a quit request: the signal handler only writes a byte to a pipe, and the
// Qt main loop, reading it, quits the application the normal way, so the quit steps (history
// lines still queued, pending analyses, usage counters) run as they do for Quit from the menu.
// Installed once on the main thread, after the application object exists.
#include <QObject>

class QSocketNotifier;

namespace tl {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Routes SIGTERM and SIGINT to QCoreApplication::quit() on the main loop from now on.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tl
