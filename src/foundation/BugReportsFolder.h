#pragma once
// The folder bug reports and hang reports are written to: documents base + "Tonalith/Bug Reports".
// Any thread.
#include <filesystem>

namespace tl {

struct BugReport {
    // Created with its missing parents on every call; a failure to create it is ignored and the
    // path is returned all the same.
    static std::filesystem::path reportsFolder();
};

}  // namespace tl
