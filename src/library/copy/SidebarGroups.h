#pragma once
// The destinations the Library sidebar offers, as far as the copy bar and the folder browser need
// them: the Locations group (standard folders, the startup disk, the favourite folders), the Lists
// group (the playground collection and the saved collections), and adding a favourite folder. The
// sidebar itself builds on these. Main thread (they read and write the user defaults).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tl {

inline constexpr const char* didUpdateFavoriteFolders = "didUpdateFavoriteFolders";
inline constexpr const char* didUpdateCollectionsList = "didUpdateCollectionsList";

struct LocationItem {
    std::string name;
    std::filesystem::path url;
    std::string symbolName;
    bool isFavorite = false;
};

struct LocationsList {
    std::string name = "Locations";
    std::vector<LocationItem> children;
};

struct CollectionListItem {
    enum class Type { playground, collection };
    Type type = Type::collection;
    bool removable = true;
    std::optional<std::filesystem::path> url;
};

struct CollectionList {
    std::string name = "Lists";
    std::vector<CollectionListItem> children;
};

// The Library's working collection: "Playground.Tonalith" in the program's data folder.
std::filesystem::path untitledCollectionFilename();

// Home, the Recordings folder (made when missing), Desktop, Documents, Downloads, Music, Movies,
// the startup disk, then every favourite folder but "/". A standard folder that does not exist is
// left out.
LocationsList locationsGroup();

// The playground collection, then one collection per file URL text stored under
// "collectionListItems", in stored order.
CollectionList listsGroup();

// Moves the folder to the end of the favourite folders (once), remembers access to it, stores the
// list under "targetFolders" and posts didUpdateFavoriteFolders.
void addFavoriteFolder(const std::filesystem::path& folder);

}  // namespace tl
