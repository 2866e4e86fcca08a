#pragma once
// The workspaces that decide which rooms the tool dock's rail shows: the chosen workspace's room set
// and the rooms revealed beside it so that the room shown stays reachable. One shared store for
// the process; the rail redraws on its change signal and room selection adds to `revealed`. Until
// workspaces can be chosen and customised, the one workspace holds every room the rail can show.
// Main thread only.
#include <QObject>

#include <set>
#include <string>
#include <vector>

namespace tl {

// A workspace as the rail reads it: the raw values of the rooms it shows.
struct Workspace {
    std::set<std::string> rooms;
};

// The raw values of every room in room order, the sampler left out (it is never on the rail).
std::vector<std::string> allRoomIDs();

class WorkspaceStore : public QObject {
    Q_OBJECT
public:
    static WorkspaceStore& shared();

    const Workspace& current() const { return current_; }
    void setCurrent(Workspace workspace);
    const std::set<std::string>& revealed() const { return revealed_; }
    void reveal(const std::string& roomID);

    // True for "library", for a room of the current workspace and for a revealed room.
    bool isOnRail(const std::string& roomID) const;

signals:
    // The current workspace or the revealed set changed.
    void changed();

private:
    WorkspaceStore();
    Workspace current_;
    std::set<std::string> revealed_;
};

}  // namespace tl
