#include "ui/workspace/WorkspaceStore.h"

#include "ui/shell/Room.h"

namespace tl {

std::vector<std::string> allRoomIDs() {
    std::vector<std::string> ids;
    for (const Room room : allRooms())
        if (room != Room::sampler) ids.push_back(roomRawValue(room));
    return ids;
}

WorkspaceStore& WorkspaceStore::shared() {
    static auto* store = new WorkspaceStore;  // lives as long as the process
    return *store;
}

WorkspaceStore::WorkspaceStore() {
    for (auto& id : allRoomIDs()) current_.rooms.insert(id);
}

void WorkspaceStore::setCurrent(Workspace workspace) {
    if (workspace.rooms == current_.rooms) return;
    current_ = std::move(workspace);
    emit changed();
}

void WorkspaceStore::reveal(const std::string& roomID) {
    if (revealed_.insert(roomID).second) emit changed();
}

bool WorkspaceStore::isOnRail(const std::string& roomID) const {
    return roomID == "library" || current_.rooms.count(roomID) > 0 || revealed_.count(roomID) > 0;
}

}  // namespace tl
