#include "library/copy/TargetMenu.h"

namespace tl {

namespace {

constexpr const char* indent = "    ";

TargetMenuEntry header(const std::string& title) {
    TargetMenuEntry entry;
    entry.role = TargetMenuEntry::Role::header;
    entry.title = title;
    entry.enabled = false;
    return entry;
}

// Destination k (counted over the whole menu) answers Command-k for k below 10 and
// Control-Option-(k mod 10) up to 19; later ones have no shortcut.
void assignShortcut(TargetMenuEntry& entry, size_t k) {
    if (k >= 20) return;
    entry.keyDigit = static_cast<int>(k % 10);
    entry.modifiers = k < 10 ? TargetMenuEntry::Modifiers::command : TargetMenuEntry::Modifiers::controlOption;
}

}  // namespace

std::vector<TargetMenuEntry> buildTargetMenu(const LocationsList& locations, const CollectionList& lists) {
    std::vector<TargetMenuEntry> menu;
    menu.push_back(header("Locations"));
    size_t k = 0;
    for (const LocationItem& item : locations.children) {
        TargetMenuEntry entry;
        entry.title = indent + item.name;
        entry.target = CopyTarget{CopyTarget::Kind::folder, item.url};
        entry.symbolName = item.symbolName;
        assignShortcut(entry, k++);
        menu.push_back(std::move(entry));
    }
    if (!lists.children.empty()) {
        TargetMenuEntry separator;
        separator.role = TargetMenuEntry::Role::separator;
        separator.enabled = false;
        menu.push_back(separator);
        menu.push_back(header("Playlists"));
    }
    for (const CollectionListItem& item : lists.children) {
        if (!item.url) continue;
        const bool playground = item.type == CollectionListItem::Type::playground;
        TargetMenuEntry entry;
        entry.title = indent + (playground ? std::string("Playground") : item.url->stem().string());
        entry.target = CopyTarget{CopyTarget::Kind::playlist, *item.url};
        entry.symbolName = playground ? "clock" : "folder.fill";
        assignShortcut(entry, k++);
        menu.push_back(std::move(entry));
    }
    return menu;
}

std::optional<size_t> firstDestination(const std::vector<TargetMenuEntry>& menu) {
    for (size_t i = 0; i < menu.size(); ++i)
        if (menu[i].target) return i;
    return std::nullopt;
}

CopyButtonsState copyButtonsState(const std::optional<CopyTarget>& selected) {
    if (!selected) return {false, std::nullopt, false};
    if (selected->kind == CopyTarget::Kind::folder) return {true, std::string("Copy"), true};
    return {true, std::string("Add"), false};
}

void copyFilesAction(TargetFoldersCopyModuleDelegate* delegate, TargetFoldersCopyModule* module,
                     const std::optional<CopyTarget>& selected) {
    if (!delegate || !selected) return;
    if (selected->kind == CopyTarget::Kind::folder)
        delegate->targetFoldersCopyModuleDidClickCopy(module, selected->url);
    else if (delegate->respondsToAddToPlaylist())
        delegate->targetFoldersCopyModuleDidClickAddToPlaylist(module, selected->url);
}

void moveFilesAction(TargetFoldersCopyModuleDelegate* delegate, TargetFoldersCopyModule* module,
                     const std::optional<CopyTarget>& selected) {
    if (!delegate || !selected || selected->kind != CopyTarget::Kind::folder) return;
    delegate->targetFoldersCopyModuleDidClickMove(module, selected->url);
}

void moveToTrashAction(TargetFoldersCopyModuleDelegate* delegate, TargetFoldersCopyModule* module) {
    if (delegate) delegate->targetFoldersCopyModuleDidClickTrash(module);
}

}  // namespace tl
