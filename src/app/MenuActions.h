#pragma once
// What each main-menu action does, defined once in the menu action registry: the rooms and the
// tool dock, About, Help, the settings toggles, the model details, the collection documents, the
// commands forwarded to the Library list and the Help menu's addresses. An action whose owner is
// not in this build is left undefined, so its item shows disabled. Main thread only.
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace tl {

class AudioListViewController;
class CollectionDocuments;
class MainWindow;
class MenuActionRegistry;

struct MenuActionOwners {
    MainWindow* window = nullptr;
    AudioListViewController* list = nullptr;         // missing when the launch was cut short
    CollectionDocuments* collections = nullptr;      // likewise
};

// The menu actions that forward to a Library list method of another name, and the 35 process
// actions, each forwarding to the list method of its own name without the colon.
const std::vector<std::pair<std::string, std::string>>& listForwardedActions();

void defineMenuActions(MenuActionRegistry& actions, const MenuActionOwners& owners);

// Fills "Open Recent" with the recent collections (missing files left out) each time it opens,
// and a "Clear Menu" item.
void installOpenRecentMenu(QMenu& openRecent, MenuActionRegistry& actions, CollectionDocuments& collections);

}  // namespace tl
