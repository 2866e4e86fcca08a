#pragma once
// The one path every main-menu item goes through: an item names its action (the QAction's object
// name), the registry holds what the action does, and before a menu opens each item is validated
// (enabled state, check state) by the same rules. An action nobody performs in this build stays
// visible but disabled, so no item is ever a click that does nothing. Owned by the application
// delegate; main thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;

namespace tl {

// What validation reads from the Library list when a menu opens.
struct MenuListState {
    int64_t numberOfSelectedItems = 0;
    int64_t allItemsCount = 0;
    bool canRescanCurrentFolder = false;
    bool isColumnBrowserVisible = false;
};

class MenuActionRegistry : public QObject {
    Q_OBJECT
public:
    explicit MenuActionRegistry(std::function<MenuListState()> listState, QObject* parent = nullptr);

    // What choosing an item with this action does; the item is passed for its check state and tag.
    // `available`, when given, is asked before the rules: an owner that cannot act now (a Library
    // list command not in this build, an address the build names none for) keeps the item disabled.
    void define(const std::string& action, std::function<void(QAction&)> perform,
                std::function<bool()> available = {});
    bool isDefined(const std::string& action) const { return performers_.count(action) > 0; }
    // Makes the action's items checkable, each checked when `checked` says so at validation (a
    // device item checked while its device is the chosen one).
    void defineCheckState(const std::string& action, std::function<bool(const QAction&)> checked);

    // A new item bound to the action (triggering it performs through the registry).
    QAction* makeItem(const QString& title, const std::string& action, const QKeySequence& key, QObject* parent);
    // Binds an existing item to the action; an item already bound is left as it is.
    void bind(QAction& item, const std::string& action);
    // Names the item's action without binding it: the main menu's layout is made before the
    // registry exists, and its items act on their own until `adopt` takes them over.
    static void tagItem(QAction& item, const std::string& action);
    // Binds every tagged item of the menu bar, at any depth, dropping whatever the item was
    // connected to before, so that each tagged item performs through the registry alone.
    void adopt(QMenuBar& menuBar);
    void adopt(QMenu& menu);

    // Enables the item, and sets its check state, by the menu rules; false when disabled.
    bool validateMenuItem(QAction& item) const;
    // Validates every item of the menu whenever it is about to show (submenus as they open); a
    // menu that makes its items as it opens has the tagged ones taken over first.
    void validateBeforeShowing(QMenu& menu);
    void validateBeforeShowing(QMenuBar& menuBar);
    // Performs the item's action when validation allows it (a shortcut reaches here too), then
    // validates every bound item again, since a disabled item's shortcut does not fire.
    void perform(QAction& item);
    void validateAll();

    // Inserts a new item after the first item with the anchor action, depth first; false when
    // there is none.
    bool insertMenuItemWithTitle(const QString& title, const std::string& action, const QKeySequence& key,
                                 const std::string& afterAction, QMenu& menu);
    // Hides every item with the action, at any depth.
    static void hideMenuItemsWithAction(const std::string& action, QMenu& menu);

    static std::string actionOf(const QAction& item);

private:
    std::function<MenuListState()> listState_;
    std::map<std::string, std::function<void(QAction&)>> performers_;
    std::map<std::string, std::function<bool()>> availability_;
    std::map<std::string, std::function<bool(const QAction&)>> checkStates_;
    std::vector<QPointer<QAction>> items_;
};

}  // namespace tl
