#pragma once
// The Agent Activity window: one process-wide window over AgentActivityView and the shared log,
// made on first show, hidden (not destroyed) when closed, its frame kept across launches under the
// name "AgentActivityWindow". Main thread only.
class QMenu;
class QWidget;

namespace tl {

class AgentActivityWindowController {
public:
    // Makes the window on the first call; brings it to the front on every call.
    static void show();

    // The window once made, else nothing (for tests and the Window menu's state).
    static QWidget* window();
};

// Adds "Agent Activity" to the Window menu; choosing it shows the window. The application delegate
// calls it only when the developer windows are switched on (FeatureFlags).
void installAgentActivityMenuItem(QMenu* windowMenu);

}  // namespace tl
