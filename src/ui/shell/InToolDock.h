#pragma once
// Whether a widget is shown inside the tool dock (the main window's room container or the assistant
// pane) rather than in a window of its own. The dock's hosts mark the widget they host; every
// widget below it inherits the mark, the way a value of the host's environment would, and views
// read it to leave out what the dock already offers. Unmarked widgets are not in the dock. Main
// thread only.
#include <QEvent>

class QWidget;

namespace tl {

// Marks a hosted widget, and tells it and every widget below it through inToolDockChangedEvent().
void setInToolDock(QWidget* host, bool inToolDock);

// The mark of the nearest marked widget among `widget` and its ancestors; false when none is.
bool isInToolDock(const QWidget* widget);

// The event type sent to a marked widget and its descendants after its mark changes.
QEvent::Type inToolDockChangedEvent();

}  // namespace tl
