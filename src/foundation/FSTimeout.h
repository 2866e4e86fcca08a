#pragma once
// Folder listings that give up waiting after a time limit, so the folder browser and the Library
// list never hang on a slow or stuck volume; and the program's one file-system feature switch.
// Any thread: the caller blocks for at most the timeout while a detached worker lists.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tl {

namespace FSTimeout {

// The names of the folder's entries (hidden ones included, no "." or ".."), in the order the
// system lists them; an empty list for an empty folder or a listing error; nothing when the
// listing did not finish within `timeout` seconds. A late worker's result is dropped.
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, double timeout);

// The same with the listing done by `lister` (tests stand in a slow volume with it).
using Lister = std::function<std::vector<std::string>(const std::string& path)>;
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, double timeout, Lister lister);

// Like contentsOfDirectory, but a folder that cannot be opened gives nothing too, as when the
// time limit passes: for callers that must not take an unreadable folder for an empty one.
std::optional<std::vector<std::string>> readableContentsOfDirectory(const std::string& path, double timeout);

// The shallow listing itself, without a time limit; empty on error.
std::vector<std::string> listFolder(const std::string& path);
// The same; nothing when the folder cannot be opened.
std::optional<std::vector<std::string>> listReadableFolder(const std::string& path);

}  // namespace FSTimeout

class FSManager {
public:
    // Whether the Live Listening menu item stays; it is off in this build.
    static bool isLiveListeningEnabled();
};

}  // namespace tl
