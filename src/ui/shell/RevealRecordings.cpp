#include "ui/shell/RevealRecordings.h"

#include "assistant/HelpStore.h"
#include "foundation/ProgramFolders.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/help/HelpWindowController.h"
#include "ui/library/AudioListViewController.h"
#include "ui/shell/ToolDock.h"

namespace tl {

void revealRecordingsInLibrary() {
    ToolDock::select(Room::library, true);
    AudioListViewController* library = AudioListViewController::current();
    if (!library || !library->folderColumnBrowser()) return;
    library->folderColumnBrowser()->showPath(recordingsFolder().string());
}

void openRecordingsHelp(const HelpStore& store, const HelpWindowOpener& openWindow) {
    const std::string id = "app.recordings";
    openWindow(store.entry(id) ? std::optional<std::string>(id) : std::nullopt);
}

void openRecordingsHelp() {
    openRecordingsHelp(HelpStore::shared(), [](const std::optional<std::string>& entryID) { HelpWindowController::open(entryID); });
}

}  // namespace tl
