#include "ui/hive/HiveFrameProbe.h"

#include <QEvent>
#include <QPointer>

#include "foundation/ProgramFolders.h"
#include "platform/Queue.h"

namespace tl {

bool hiveTestHooksEnabled() { return testHooksEnabled(); }

std::optional<HiveFrame> HiveFrameRegistry::lookUp(const std::string& key) const {
    const auto found = frames_.find(key);
    if (found == frames_.end()) return std::nullopt;
    return found->second;
}

HiveFrameRegistry& hiveFrameRegistry() {
    static HiveFrameRegistry registry;
    return registry;
}

HiveFrameProbe::HiveFrameProbe(const QString& key, QWidget* parent) : QWidget(parent), key_(key) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    lower();
    parent->installEventFilter(this);
    // A child added to a window already on screen stays hidden unless shown.
    show();
}

void HiveFrameProbe::setKey(const QString& key) {
    key_ = key;
    report();
}

bool HiveFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
            case QEvent::Resize:
                setGeometry(parentWidget()->rect());
                report();
                break;
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::ParentChange: report(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HiveFrameProbe::showEvent(QShowEvent*) { report(); }

void HiveFrameProbe::report() {
    // Not in a shown window yet: nothing to find on screen.
    if (!isVisible()) return;
    QWidget* window = this->window();
    const HiveFrame frame{QRectF(mapTo(window, QPoint(0, 0)), QSizeF(size())), static_cast<quint64>(window->winId())};
    onMain([key = key_.toStdString(), frame] { hiveFrameRegistry().record(key, frame); });
}

}  // namespace tl
