#include "ui/shell/RoomHelpButton.h"

#include <QEvent>
#include <QIcon>

#include "ui/shell/InToolDock.h"
#include "ui/shell/OpenHelp.h"

namespace tl {

RoomHelpButton::RoomHelpButton(std::string room, std::string title, QWidget* parent,
                               std::function<void(const std::string&)> openHelp)
    : QToolButton(parent), room_(std::move(room)), title_(std::move(title)), openHelp_(std::move(openHelp)) {
    if (!openHelp_) openHelp_ = [](const std::string& id) { tl::openHelp(id); };
    setAutoRaise(true);  // a plain button: no bezel until hovered
    const QIcon symbol = QIcon::fromTheme("help-contents", QIcon::fromTheme("help-about"));
    if (symbol.isNull())
        setText("?");
    else
        setIcon(symbol);
    setIconSize(QSize(16, 16));
    setFixedSize(16 + 2 * padding, 16 + 2 * padding);
    setToolTip(QString::fromStdString("Help for " + title_));
    connect(this, &QToolButton::clicked, this, [this] { openHelp_(room_); });
    refreshForDock();
}

void RoomHelpButton::refreshForDock() { setVisible(!isInToolDock(this)); }

bool RoomHelpButton::event(QEvent* event) {
    // The mark can change on an ancestor, or the button can move under another host.
    if (event->type() == inToolDockChangedEvent() || event->type() == QEvent::ParentChange) refreshForDock();
    return QToolButton::event(event);
}

}  // namespace tl
