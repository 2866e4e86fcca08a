#include "ui/shell/InToolDock.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace tl {
namespace {

constexpr const char* kProperty = "inToolDock";

}  // namespace

QEvent::Type inToolDockChangedEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void setInToolDock(QWidget* host, bool inToolDock) {
    if (!host) return;
    host->setProperty(kProperty, inToolDock);
    QEvent changed(inToolDockChangedEvent());
    QCoreApplication::sendEvent(host, &changed);
    for (QWidget* child : host->findChildren<QWidget*>()) {
        QEvent childChanged(inToolDockChangedEvent());
        QCoreApplication::sendEvent(child, &childChanged);
    }
}

bool isInToolDock(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        const QVariant mark = widget->property(kProperty);
        if (mark.isValid()) return mark.toBool();
    }
    return false;
}

}  // namespace tl
