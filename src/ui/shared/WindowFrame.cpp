#include "ui/shared/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/Defaults.h"

namespace tl {
namespace {

std::string defaultsKey(const std::string& autosaveName) { return "WindowFrame " + autosaveName; }

void saveFrame(const QWidget* window, const std::string& key) {
    const QRect frame = window->geometry();
    Defaults::standard().set(key, nlohmann::json::array({frame.x(), frame.y(), frame.width(), frame.height()}));
}

class FrameSaver : public QObject {
public:
    FrameSaver(QWidget* window, std::string key) : QObject(window), window_(window), key_(std::move(key)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide) &&
            window_->isVisible()) {
            saveFrame(window_, key_);
        }
        return false;
    }

public:
    const std::string& key() const { return key_; }

private:
    QWidget* window_;
    std::string key_;
};

}  // namespace

void restoreWindowFrame(QWidget* window, const std::string& autosaveName, QSize minimumContentSize) {
    window->setMinimumSize(minimumContentSize);
    const std::string key = defaultsKey(autosaveName);
    if (const auto saved = Defaults::standard().value(key); saved && saved->is_array() && saved->size() == 4) {
        bool numbers = true;
        for (const auto& part : *saved) numbers = numbers && part.is_number_integer();
        if (numbers)
            window->setGeometry((*saved)[0].get<int>(), (*saved)[1].get<int>(), (*saved)[2].get<int>(), (*saved)[3].get<int>());
    }
    window->resize(window->size().expandedTo(minimumContentSize));
    for (const QObject* child : window->children())
        if (const auto* saver = dynamic_cast<const FrameSaver*>(child); saver && saver->key() == key) return;
    new FrameSaver(window, key);
}

void saveWindowFrame(const QWidget* window, const std::string& autosaveName) {
    if (window) saveFrame(window, defaultsKey(autosaveName));
}

void centerWindowOnScreen(QWidget* window, QSize contentSize) {
    window->resize(contentSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

}  // namespace tl
