#include "ui/shell/Room.h"

namespace tl {

const std::array<Room, 11>& allRooms() {
    static const std::array<Room, 11> all = {
        Room::library, Room::midi,    Room::sounds, Room::phylo, Room::dj,     Room::instruments,
        Room::sampler, Room::arranger, Room::tracks, Room::nodes, Room::spiral,
    };
    return all;
}

std::string roomRawValue(Room room) {
    switch (room) {
    case Room::library: return "library";
    case Room::midi: return "midi";
    case Room::sounds: return "sounds";
    case Room::phylo: return "phylo";
    case Room::dj: return "dj";
    case Room::instruments: return "instruments";
    case Room::sampler: return "sampler";
    case Room::arranger: return "arranger";
    case Room::tracks: return "tracks";
    case Room::nodes: return "nodes";
    case Room::spiral: return "spiral";
    }
    return {};
}

std::optional<Room> roomFromRawValue(const std::string& rawValue) {
    for (const Room room : allRooms())
        if (roomRawValue(room) == rawValue) return room;
    return std::nullopt;
}

std::optional<RoomTool> roomContentKind(Room room) {
    switch (room) {
    case Room::library:
    case Room::phylo: return std::nullopt;
    case Room::midi: return RoomTool::midi;
    case Room::sounds: return RoomTool::sounds;
    case Room::dj: return RoomTool::dj;
    case Room::instruments: return RoomTool::instruments;
    case Room::sampler: return RoomTool::sampler;
    case Room::arranger: return RoomTool::arranger;
    case Room::tracks: return RoomTool::tracks;
    case Room::nodes: return RoomTool::nodes;
    case Room::spiral: return RoomTool::spiral;
    }
    return std::nullopt;
}

}  // namespace tl
