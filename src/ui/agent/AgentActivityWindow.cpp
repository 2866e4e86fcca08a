#include "ui/agent/AgentActivityWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "platform/Defaults.h"
#include "ui/agent/AgentActivityView.h"

namespace tl {
namespace {

constexpr const char* kFrameName = "AgentActivityWindow";
const QSize kContentSize(640, 380);
const QSize kMinimumContentSize(560, 320);

std::string frameKey(const char* frameName) { return std::string("NSWindow Frame ") + frameName; }

// Keeps the window's frame in the user defaults under its frame name whenever the person moves or
// resizes it, and puts it back when the window is made.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget* window, const char* frameName) : QObject(window), window_(window), key_(frameKey(frameName)) {
        window->installEventFilter(this);
    }

    void restore(const QSize& minimum) {
        window_->setMinimumSize(minimum);
        if (const auto bytes = Defaults::standard().dataValue(key_)) {
            window_->restoreGeometry(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
        }
        window_->setMinimumSize(minimum);
        if (window_->width() < minimum.width() || window_->height() < minimum.height())
            window_->resize(std::max(window_->width(), minimum.width()), std::max(window_->height(), minimum.height()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && window_->isVisible() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide))
            save();
        return false;
    }

private:
    void save() {
        const QByteArray geometry = window_->saveGeometry();
        Defaults::standard().setData(key_, std::vector<uint8_t>(geometry.begin(), geometry.end()));
    }

    QWidget* window_;
    std::string key_;
};

QWidget*& windowSlot() {
    static QWidget* window = nullptr;
    return window;
}

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle("Agent Activity");
    window->setAttribute(Qt::WA_DeleteOnClose, false);   // closing only hides it
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AgentActivityView(AgentActivityLog::shared(), window));
    window->resize(kContentSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), kContentSize);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    (new FrameKeeper(window, kFrameName))->restore(kMinimumContentSize);
    return window;
}

}  // namespace

void AgentActivityWindowController::show() {
    QWidget*& window = windowSlot();
    if (!window) window = makeWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* AgentActivityWindowController::window() { return windowSlot(); }

void installAgentActivityMenuItem(QMenu* windowMenu) {
    if (!windowMenu) return;
    windowMenu->addAction("Agent Activity", [] { AgentActivityWindowController::show(); });
}

}  // namespace tl
