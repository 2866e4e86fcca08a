#pragma once
// What the launch adds to the main menu, in a fixed order: "Arranger" after the instruments item,
// "Open Project…" after Save As with a separator above it, every capabilities item hidden, the Dev
// menu in developer builds, and the tool dock's items at the end of the View menu. Each item added
// is bound to the menu action registry. Main thread only.
class QMenuBar;

namespace tl {

class MenuActionRegistry;

namespace MenuAdditions {

// The launch-time additions; `devBuild` installs the Dev menu. Whatever anchor or menu is missing
// only skips the additions that need it.
void apply(QMenuBar& menuBar, MenuActionRegistry& actions, bool devBuild);

// The "Dev" menu, just before "Help" (or last): the judge, Agent Activity, the capabilities
// catalogue, the second desktop connector and the wavetable curator's two items.
void installDevMenu(QMenuBar& menuBar, MenuActionRegistry& actions);

}  // namespace MenuAdditions
}  // namespace tl
