#pragma once
// The application delegate: the launch steps in their fixed order (environment switches, the
// removal of what interrupted writes left, the awake step that mounts volumes, offers, starts the
// updater, the companion's menu items, the session store and the watchdog), the Library view in the
// tool dock, and the work done at quit. Main thread only.
#include <cstdint>

#include "mcp/MCPTool.h"

namespace tl {

class MainWindow;

class AppDelegate {
public:
    explicit AppDelegate(MainWindow& window);

    // Everything that happens before launching finishes; false when start-up was cut short
    // (a move of the program is under way).
    bool applicationWillFinishLaunching();

    // Saves what must survive the process.
    void applicationWillTerminate();

    const MCPToolList& toolCatalogue() const { return catalogue_; }

    // The endpoint's port (52731; tests pass 0 for any free one). Before launching.
    void setMCPPort(uint16_t port) { mcpPort_ = port; }

private:
    void applyEnvironmentSwitches();
    bool awakeFromLaunch();
    void installLibraryInDock();

    MainWindow& window_;
    MCPToolList catalogue_;
    uint16_t mcpPort_ = 52731;
};

}  // namespace tl
