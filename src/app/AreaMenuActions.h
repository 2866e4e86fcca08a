#pragma once
// The actions of the main-menu items other areas add at launch (Quit and Minimize, Check for
// Updates, Mount Network Volume, the companion's items, the device menus, the tool dock's items),
// defined in the menu action registry so that it validates and performs them like every other
// item. Main thread only.
namespace tl {

class MainWindow;
class MenuActionRegistry;

void defineAreaMenuActions(MenuActionRegistry& actions, MainWindow& window);

}  // namespace tl
