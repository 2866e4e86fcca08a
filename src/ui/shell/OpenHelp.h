#pragma once
// Opening Help at a room's entry: the room help buttons, the dock's help button and the dock
// buttons' "Help for" item all go through here. Main thread only.
#include <functional>
#include <optional>
#include <string>

namespace tl {

class HelpStore;

// What opens the Help window: at an entry id, or at the start of Help when given none.
using HelpWindowOpener = std::function<void(const std::optional<std::string>& entryID)>;

// Opens the Help window at the room entry that `id` (a room or tool id, or a title) designates in
// the shared help store, or at the start of Help when none does.
void openHelp(const std::string& id);
// The same over a given store and window opener.
void openHelp(const std::string& id, const HelpStore& store, const HelpWindowOpener& openWindow);

}  // namespace tl
