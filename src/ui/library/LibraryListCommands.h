#pragma once
// The Library list's commands that the main menu forwards to, named by the list method that does
// the work ("processNormalize", "clearBin", "processConvertTo", ...). The list answers for each
// command whether it can perform it now; the sound list is not in this build, so most commands
// answer no and their menu items stay disabled until the list that performs them arrives.
// Main thread only.
#include <string>

namespace tl {

class LibraryListCommands {
public:
    virtual ~LibraryListCommands() = default;

    virtual bool canPerformListCommand(const std::string& method) const = 0;
    // `argument` is the format of "processConvertTo" ("wav", "aif", "caf", "m4a", "mp3"), else empty.
    // Does nothing for a command the list cannot perform now.
    virtual void performListCommand(const std::string& method, const std::string& argument) = 0;
};

}  // namespace tl
