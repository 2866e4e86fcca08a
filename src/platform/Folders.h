#pragma once
// Where things live on this system: the user's XDG folders, which stand in for the Documents,
// Application Support and Caches folders the program's paths are defined by, and the places
// where other drives are mounted. Read afresh on each call (cheap; tests change the environment).
#include <filesystem>
#include <string>
#include <vector>

namespace tl::folders {

// The home folder as the process reports it ($HOME, else the password database).
std::filesystem::path home();

// The text with a leading "~" or "~/" turned into the home folder; any other text unchanged.
std::string expandingTilde(const std::string& path);

// The user's Documents folder (XDG_DOCUMENTS_DIR, else ~/Documents).
std::filesystem::path documents();

// The program's own data folder, ~/.local/share/Tonalith: what the program keeps for itself
// (collections, the analysis cache, models).
std::filesystem::path applicationSupport();

// The user's caches folder (~/.cache); the program's caches root is a folder inside it.
std::filesystem::path userCaches();

// The program's settings folder (~/.config/Tonalith).
std::filesystem::path config();

// The user's autostart folder (~/.config/autostart).
std::filesystem::path autostart();

// The temporary folder ($TMPDIR, else /tmp), without a trailing slash.
std::filesystem::path temporary();

// The folders under which other drives appear: /media, /run/media/<user> and /mnt.
std::vector<std::filesystem::path> mountRoots();

struct MountPoint {
    std::filesystem::path path;
    std::string fileSystemType;
    std::string source;
};

// Every mount of this process's namespace, from /proc/self/mountinfo.
std::vector<MountPoint> mounts();

// The mount that holds a path (the longest mount point that is a prefix of it).
MountPoint mountHolding(const std::filesystem::path& path);

// "." and ".." resolved lexically, repeated separators dropped, no trailing separator (but "/").
std::filesystem::path standardized(const std::filesystem::path& path);

// True when `path` equals `root` or lies below it, comparing whole components.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tl::folders
