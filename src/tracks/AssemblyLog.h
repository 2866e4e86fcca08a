#pragma once
// The one shared Tracks document of the process: the set the Tracks room shows and plays. Its
// published fields belong to the main thread; read and change them there only.
#include <optional>
#include <string>
#include <vector>

#include "platform/HostClock.h"
#include "tracks/AssemblyTrack.h"

namespace tl {

class AssemblyLog {
public:
    // Made on first use, kept for the life of the process.
    static AssemblyLog& shared();

    // The current set's title.
    std::string title;
    // When the set was last assembled; none before the first assembly.
    std::optional<WallClock::time_point> assembledAt;
    // The set's lanes, in order.
    std::vector<AssemblyTrack> tracks;
    // The notice the Tracks room shows; empty when none.
    std::string notice;

    // Appends a lane to the set.
    void appendTrack(AssemblyTrack track);
    // Logs "Tracks: " and the text, and makes it the room's notice.
    void postNotice(const std::string& text);

private:
    AssemblyLog() = default;
};

}  // namespace tl
