#pragma once
// The one shared Tracks document of the process: the set the Tracks room shows and plays. Its
// published fields belong to the main thread; read and change them there only.
#include <optional>
#include <string>

#include "platform/HostClock.h"

namespace tl {

class AssemblyLog {
public:
    // Made on first use, kept for the life of the process.
    static AssemblyLog& shared();

    // The current set's title.
    std::string title;
    // When the set was last assembled; none before the first assembly.
    std::optional<WallClock::time_point> assembledAt;

private:
    AssemblyLog() = default;
};

}  // namespace tl
