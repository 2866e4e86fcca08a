#pragma once
// What the Library's copy bar offers and does, apart from its widgets: the destination menu built
// from the sidebar's Locations and Lists groups (titles, symbols, shortcut digits), the state of
// the Copy and Move buttons for a chosen destination, and the delegate calls of its three buttons.
// The copy bar does no file work itself: its delegate (the Library list) copies, moves, trashes or
// adds to a collection. Main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/copy/SidebarGroups.h"

namespace tl {

// A destination: a folder to copy or move into, or a collection file to add to.
struct CopyTarget {
    enum class Kind { folder, playlist };
    Kind kind = Kind::folder;
    std::filesystem::path url;
    bool operator==(const CopyTarget&) const = default;
};

struct TargetMenuEntry {
    enum class Role { header, separator, destination };
    enum class Modifiers { command, controlOption };
    Role role = Role::destination;
    std::string title;
    std::optional<CopyTarget> target;  // destinations only
    std::string symbolName;
    std::optional<int> keyDigit;       // 0...9; only the first twenty destinations have one
    Modifiers modifiers = Modifiers::command;
    bool enabled = true;
};

// Header "Locations", its folders; when the Lists group has items, a separator, header
// "Playlists" and its collections (items without a URL left out, taking no shortcut number).
std::vector<TargetMenuEntry> buildTargetMenu(const LocationsList& locations, const CollectionList& lists);

// The index of the first entry that carries a destination, if any.
std::optional<size_t> firstDestination(const std::vector<TargetMenuEntry>& menu);

struct CopyButtonsState {
    bool copyEnabled = false;
    std::optional<std::string> copyTitle;  // none: the title stays as it is
    bool moveEnabled = false;
};
CopyButtonsState copyButtonsState(const std::optional<CopyTarget>& selected);

class TargetFoldersCopyModule;

// The copy bar's delegate; the Library list implements it. Adding to a collection is optional:
// respondsToAddToPlaylist says whether this delegate does it.
class TargetFoldersCopyModuleDelegate {
public:
    virtual ~TargetFoldersCopyModuleDelegate() = default;
    virtual void targetFoldersCopyModuleDidClickCopy(TargetFoldersCopyModule* module,
                                                     const std::filesystem::path& destinationFolder) = 0;
    virtual void targetFoldersCopyModuleDidClickMove(TargetFoldersCopyModule* module,
                                                     const std::filesystem::path& destinationFolder) = 0;
    virtual void targetFoldersCopyModuleDidClickTrash(TargetFoldersCopyModule* module) = 0;
    virtual bool respondsToAddToPlaylist() const { return false; }
    virtual void targetFoldersCopyModuleDidClickAddToPlaylist(TargetFoldersCopyModule* /*module*/,
                                                              const std::filesystem::path& /*playlistURL*/) {}
};

// The three buttons' actions for the selected destination; nothing without a delegate.
void copyFilesAction(TargetFoldersCopyModuleDelegate* delegate, TargetFoldersCopyModule* module,
                     const std::optional<CopyTarget>& selected);
void moveFilesAction(TargetFoldersCopyModuleDelegate* delegate, TargetFoldersCopyModule* module,
                     const std::optional<CopyTarget>& selected);
void moveToTrashAction(TargetFoldersCopyModuleDelegate* delegate, TargetFoldersCopyModule* module);

}  // namespace tl
