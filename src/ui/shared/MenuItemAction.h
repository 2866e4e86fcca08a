#pragma once
// The action a main-menu item names (for the application's menu action registry, which performs
// and validates every main-menu item). Areas below the application tag the items they add with
// it; the registry takes tagged items over when the launch binds the menu. Main thread only.
#include <QAction>
#include <QString>

#include <string>

namespace tl::MenuItemAction {

inline constexpr const char* property = "tonalithAction";

inline void tag(QAction& item, const std::string& action) {
    item.setProperty(property, QString::fromStdString(action));
}

inline std::string of(const QAction& item) { return item.property(property).toString().toStdString(); }

}  // namespace tl::MenuItemAction
