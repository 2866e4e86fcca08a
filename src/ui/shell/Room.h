#pragma once
// The rooms of the main window: the Library and every workspace the tool dock swaps in beside it
// or opens in a window of its own. A room's raw value is its case name; it is what the defaults
// store and what agents and menus name rooms by. Plain values, any thread.
#include <array>
#include <optional>
#include <string>

#include "ui/shell/RoomTool.h"

namespace tl {

enum class Room {
    library,
    midi,
    sounds,
    phylo,
    dj,
    instruments,
    sampler,
    arranger,
    tracks,
    nodes,
    spiral,
};

// Every room, in order.
const std::array<Room, 11>& allRooms();

std::string roomRawValue(Room room);
// The room of an exact, case-sensitive raw value; nothing for any other text ("Library", "").
std::optional<Room> roomFromRawValue(const std::string& rawValue);

// The content the main window hosts for a room. The Library has none (it is the main window's own
// Library view), and neither has the phylogenetic explorer, which always lives in its own window.
std::optional<RoomTool> roomContentKind(Room room);

}  // namespace tl
