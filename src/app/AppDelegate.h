#pragma once
// The application delegate: the launch steps in their fixed order (environment switches, the
// removal of what interrupted writes left, the awake step that mounts volumes, offers, starts the
// updater, the companion's menu items, the session store and the watchdog), the Library view in the
// tool dock, and the work done at quit. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mcp/MCPTool.h"

namespace tl {

class CollectionDocuments;
class HexKeyboardWindowController;
class MenuActionRegistry;
class QuitSequence;
class AudioListViewController;
class MainWindow;

class AppDelegate {
public:
    explicit AppDelegate(MainWindow& window);
    ~AppDelegate();

    // Everything that happens before launching finishes; false when start-up was cut short
    // (a move of the program is under way).
    bool applicationWillFinishLaunching();

    // Files the person asked this program to open (on its command line, or handed over by a later
    // start): brings the main window forward and hands them to the collection documents.
    void openFiles(const std::vector<std::string>& paths);

    // Quit from the menu, the main window's close box or the save sheet's answer: quits when the
    // quit sequence allows it now.
    void requestQuit();
    QuitSequence* quitSequence() const { return quitSequence_.get(); }
    MenuActionRegistry* menuActions() const { return menuActions_; }

    // Saves what must survive the process.
    void applicationWillTerminate();

    // The floating hexagonal keyboard: its controller is made on the first call and kept, and every
    // call shows its window.
    void showHexKeyboardWindow();
    HexKeyboardWindowController* hexKeyboardWindowController() const { return hexKeyboardWindowController_.get(); }

    // The collection documents; present once launching has finished.
    CollectionDocuments* collections() const { return collections_.get(); }

    const MCPToolList& toolCatalogue() const { return catalogue_; }

    // Told the name of each launch step as it finishes, in order (tests check the order).
    void setLaunchStepRecorder(std::function<void(const std::string&)> recorder) { launchStepRecorder_ = std::move(recorder); }

    // The endpoint's port (52731; tests pass 0 for any free one). Before launching.
    void setMCPPort(uint16_t port) { mcpPort_ = port; }

private:
    void applyEnvironmentSwitches();
    bool awakeFromLaunch();
    void installLibraryInDock();
    void installMenuActions();
    void noteLaunchStep(const char* step);

    MainWindow& window_;
    MCPToolList catalogue_;
    std::unique_ptr<CollectionDocuments> collections_;
    std::unique_ptr<QuitSequence> quitSequence_;
    std::unique_ptr<HexKeyboardWindowController> hexKeyboardWindowController_;
    MenuActionRegistry* menuActions_ = nullptr;
    AudioListViewController* library_ = nullptr;  // a child of the main window's content
    std::function<void(const std::string&)> launchStepRecorder_;  // a child of the main window
    uint16_t mcpPort_ = 52731;
};

}  // namespace tl
