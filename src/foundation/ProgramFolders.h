#pragma once
// Where the program keeps what it makes for the user: the documents base (the folder holding the
// "Tonalith" program folder), the Recordings folder, the caches root, and the switches automated
// runs set through the environment. The switches and the documents base are decided once per
// process on first use (any thread; later reads take no lock); the rest may run on any thread.
// Paths are plain filesystem paths; none of these routines reports an error.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// TONALITH_TEST_HOOKS is exactly "1".
bool testHooksEnabled();
// Test hooks on and TONALITH_CAPTURE_CLEAN exactly "1".
bool captureCleanRequested();
// A clean capture was asked for and this is not the shipping program's identity.
bool cleanCaptureActive();

// The user's caches folder + the program's identifier (or "Tonalith" when it has none).
std::filesystem::path cachesRoot();
// cachesRoot() / "QA": where all program data lives under test hooks.
std::filesystem::path qaFolder();

// The folder that holds the "Tonalith" program folder, fixed for the life of the process.
const std::filesystem::path& documentsBase();
// The stored program-folder location this launch found unusable, if any (decides the documents
// base first when that has not happened yet).
std::optional<std::string> unreachableFolderLocation();

// The folders the program writes for itself, each with how many levels of subfolders it writes
// into: the settings folder, the data folder, the caches and the program folder in the documents
// base (decides the documents base when that has not happened yet).
struct OwnFolder {
    std::filesystem::path path;
    int depth = 0;
};
std::vector<OwnFolder> ownFolders();

// Removes what interrupted runs left in ownFolders(): the writers' temporaries no live process
// holds. Reads whole folder trees, so launches run it off the main thread. Returns how many
// items went.
size_t removeLeftoverTemporaries();

// documentsBase / "Tonalith/Recordings"; under test hooks the QA Recordings folder, created on
// every call.
std::filesystem::path recordingsFolder();

// Under test hooks, an output path outside the QA and temporary folders is moved into the QA
// Recordings folder under its own name; otherwise the path comes back unchanged.
std::filesystem::path testSafeOutputURL(const std::filesystem::path& url);

// The folder stored under "TonalithFolderLocation", standardised; nothing when absent or empty.
std::optional<std::filesystem::path> storedFolderLocation();

// An existing directory this process may write into.
bool isWritableFolder(const std::filesystem::path& url);

// False only for a path below a mount root (/media, /run/media/$USER, /mnt) whose drive folder is
// not a mount of its own; a drive folder that is a symbolic link counts as mounted.
bool isOnMountedVolume(const std::filesystem::path& url);
// The same test over given mount roots and known mount points (the latter catch bind mounts that
// share their parent's device).
bool isOnMountedVolume(const std::filesystem::path& url, const std::vector<std::filesystem::path>& mountRoots,
                       const std::vector<std::filesystem::path>& mountPoints);

// The decisions behind the once-per-process values, free of process state so every branch can be
// exercised without a new process.
bool environmentSwitchIsOn(const char* value);
bool cleanCaptureActiveFor(bool captureCleanRequested, const std::optional<std::string>& bundleIdentifier);

struct DocumentsBaseInputs {
    bool testHooks = false;
    std::filesystem::path cachesRoot;
    std::optional<std::string> storedLocation;    // the raw defaults value
    std::filesystem::path documentsFolder;
    std::vector<std::filesystem::path> mountRoots;
    std::vector<std::filesystem::path> mountPoints;
};

struct DocumentsBaseDecision {
    std::filesystem::path base;
    std::optional<std::string> unreachableLocation;
};

// Decides the documents base; creates the QA or "drive not connected" folder when it picks one.
DocumentsBaseDecision resolveDocumentsBase(const DocumentsBaseInputs& inputs);

// The stored location's raw text made into a standardised folder path; nothing when empty.
std::optional<std::filesystem::path> folderLocationFromText(const std::optional<std::string>& text);

}  // namespace tl
