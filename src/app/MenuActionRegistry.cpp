#include "app/MenuActionRegistry.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/Settings.h"
#include "ui/shared/MenuItemAction.h"

namespace tl {
namespace {

const char* const boundProperty = "tonalithActionBound";
const char* const validatedProperty = "tonalithMenuValidated";

bool in(const std::string& action, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (action == name) return true;
    return false;
}

// The rules in their order; an item that a rule disables is not given a check state.
bool validate(QAction& item, const std::string& action, const MenuListState& list) {
    const bool nothingSelected = list.numberOfSelectedItems == 0;
    if (nothingSelected && in(action, {"export:", "addSelectedItemsToCollection:", "addFinderTagsToSelectedItems:",
                                       "removeSelectedItemsFromCollection:", "guessFrequency:"}))
        return false;
    if (action == "saveDocument:" && !Settings::mostRecentCollectionURL()) return false;
    if (action == "rescanCurrentFolder:" && !list.canRescanCurrentFolder) return false;
    if (action == "saveDocumentAs:" && list.allItemsCount == 0) return false;
    if (nothingSelected && in(action, {"shareVideo:", "moveToTrash:"})) return false;

    if (in(action, {"classifyDurationAction:", "guessFrequencyOnAdding:", "showFileManagerBar:", "showSecondGuesses:",
                    "enableClassificationOverrides:", "showColumnBrowser:"}))
        item.setCheckable(true);
    if (action == "classifyDurationAction:") {
        item.setChecked(item.data().toInt() == static_cast<int>(std::trunc(Settings::fileClassificationDurationUpperBound())));
    } else if (action == "guessFrequencyOnAdding:") {
        item.setChecked(Settings::guessFrequencyOnIgestion());
    } else if (action == "showFileManagerBar:") {
        item.setChecked(Settings::showFileManagerBar());
    } else if (action == "showSecondGuesses:") {
        const bool overrides = Settings::enableClassficationOverrides();
        item.setChecked(Settings::showSecondGuesses() && !overrides);
        if (overrides) return false;
    } else if (action == "enableClassificationOverrides:") {
        item.setChecked(Settings::enableClassficationOverrides());
    } else if (action == "showColumnBrowser:") {
        item.setChecked(list.isColumnBrowserVisible);
    }
    if (list.allItemsCount == 0 && in(action, {"clearAllItems:", "clearMissingItems:", "removeDuplicateItems:"}))
        return false;
    return true;
}

}  // namespace

MenuActionRegistry::MenuActionRegistry(std::function<MenuListState()> listState, QObject* parent)
    : QObject(parent), listState_(std::move(listState)) {}

void MenuActionRegistry::define(const std::string& action, std::function<void(QAction&)> perform,
                                std::function<bool()> available) {
    performers_[action] = std::move(perform);
    if (available) availability_[action] = std::move(available);
    else availability_.erase(action);
}

void MenuActionRegistry::defineCheckState(const std::string& action, std::function<bool(const QAction&)> checked) {
    checkStates_[action] = std::move(checked);
}

std::string MenuActionRegistry::actionOf(const QAction& item) {
    return MenuItemAction::of(item);
}

void MenuActionRegistry::tagItem(QAction& item, const std::string& action) {
    MenuItemAction::tag(item, action);
}

void MenuActionRegistry::bind(QAction& item, const std::string& action) {
    tagItem(item, action);
    if (item.property(boundProperty).toBool()) return;
    item.setProperty(boundProperty, true);
    // Items of menus rebuilt as they open (Open Recent) come and go.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](const QPointer<QAction>& bound) { return bound.isNull(); }),
                 items_.end());
    items_.emplace_back(&item);
    connect(&item, &QAction::triggered, this, [this, &item] {
        // Qt flips a checkable item before it reports the click; the actions read the state the
        // item showed when it was chosen, and validation sets the new one afterwards.
        if (item.isCheckable()) item.setChecked(!item.isChecked());
        perform(item);
    });
}

QAction* MenuActionRegistry::makeItem(const QString& title, const std::string& action, const QKeySequence& key,
                                      QObject* parent) {
    auto* item = new QAction(title, parent);
    item->setShortcut(key);
    bind(*item, action);
    return item;
}

void MenuActionRegistry::adopt(QMenu& menu) {
    for (QAction* item : menu.actions()) {
        const std::string action = actionOf(*item);
        if (!action.empty() && !item->property(boundProperty).toBool()) {
            QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
            bind(*item, action);
        }
        if (item->menu()) adopt(*item->menu());
    }
}

void MenuActionRegistry::adopt(QMenuBar& menuBar) {
    for (QAction* item : menuBar.actions())
        if (item->menu()) adopt(*item->menu());
}

bool MenuActionRegistry::validateMenuItem(QAction& item) const {
    const std::string action = actionOf(item);
    if (action.empty()) return item.isEnabled();  // not a registry item: its owner decides
    const auto available = availability_.find(action);
    const bool enabled = isDefined(action) && (available == availability_.end() || available->second()) &&
                         validate(item, action, listState_());
    item.setEnabled(enabled);
    if (const auto checked = checkStates_.find(action); enabled && checked != checkStates_.end()) {
        item.setCheckable(true);
        item.setChecked(checked->second(item));
    }
    return enabled;
}

void MenuActionRegistry::validateBeforeShowing(QMenu& menu) {
    if (!menu.property(validatedProperty).toBool()) {
        menu.setProperty(validatedProperty, true);
        connect(&menu, &QMenu::aboutToShow, this, [this, &menu] {
            adopt(menu);
            for (QAction* item : menu.actions()) validateMenuItem(*item);
        });
    }
    for (QAction* item : menu.actions())
        if (item->menu()) validateBeforeShowing(*item->menu());
}

void MenuActionRegistry::validateBeforeShowing(QMenuBar& menuBar) {
    for (QAction* item : menuBar.actions())
        if (item->menu()) validateBeforeShowing(*item->menu());
}

void MenuActionRegistry::perform(QAction& item) {
    // A shortcut fires without the menu opening, so the rules are asked here as well.
    if (!validateMenuItem(item)) return;
    performers_.at(actionOf(item))(item);
    validateAll();
}

void MenuActionRegistry::validateAll() {
    for (const QPointer<QAction>& item : items_)
        if (item) validateMenuItem(*item);
}

bool MenuActionRegistry::insertMenuItemWithTitle(const QString& title, const std::string& action,
                                                 const QKeySequence& key, const std::string& afterAction, QMenu& menu) {
    const QList<QAction*> items = menu.actions();
    for (int index = 0; index < items.size(); ++index) {
        QAction* item = items[index];
        if (actionOf(*item) == afterAction) {
            QAction* inserted = makeItem(title, action, key, &menu);
            if (index + 1 < items.size()) menu.insertAction(items[index + 1], inserted);
            else menu.addAction(inserted);
            return true;
        }
        if (item->menu() && insertMenuItemWithTitle(title, action, key, afterAction, *item->menu())) return true;
    }
    return false;
}

void MenuActionRegistry::hideMenuItemsWithAction(const std::string& action, QMenu& menu) {
    for (QAction* item : menu.actions()) {
        if (actionOf(*item) == action) item->setVisible(false);
        if (item->menu()) hideMenuItemsWithAction(action, *item->menu());
    }
}

}  // namespace tl
