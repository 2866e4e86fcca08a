#include "ui/shell/OpenHelp.h"

#include "assistant/HelpStore.h"
#include "ui/help/HelpWindowController.h"

namespace tl {

void openHelp(const std::string& id, const HelpStore& store, const HelpWindowOpener& openWindow) {
    openWindow(store.roomEntryID(id));
}

void openHelp(const std::string& id) {
    openHelp(id, HelpStore::shared(), [](const std::optional<std::string>& entryID) { HelpWindowController::open(entryID); });
}

}  // namespace tl
