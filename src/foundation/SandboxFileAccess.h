#pragma once
// Remembered access to folders the user chose: one bookmark per folder in the user defaults
// store (under the folder's path), a process-wide table of folders whose access has started, and
// the folder panel that asks the user to choose a folder again when it cannot be read. Linux has
// no sandbox to unlock, so a bookmark here is data of our own that identifies the folder by path,
// device and inode; "starting access" records the folder in the table. The panel itself belongs
// to the interface, which installs it as the folder chooser at start-up. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class Defaults;

// What the folder panel is to show.
struct FolderPanelRequest {
    std::optional<std::filesystem::path> startFolder;
    std::string prompt;
    std::optional<std::string> message;   // none: the panel shows no message
    bool allowsMultipleSelection = false;
    // The window the panel attaches to as a sheet (a widget of the interface, opaque here);
    // null runs the panel modally.
    void* windowForSheet = nullptr;
};

// `chosen` are the folders picked, `accepted` whether the panel ended with its select button.
using FolderPanelCompletion = std::function<void(const std::vector<std::filesystem::path>& chosen, bool accepted)>;
// Shows the panel; calls the completion once, before returning for a modal panel, later for a sheet.
using FolderChooser = std::function<void(const FolderPanelRequest&, FolderPanelCompletion)>;

// The data stored for one folder: enough to find it again and to notice that the path now holds
// another folder.
struct FolderBookmark {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;

    // The bookmark of an existing file or folder; throws tl::Error (FileError) when it cannot be read.
    static FolderBookmark make(const std::filesystem::path& folder);
    std::vector<uint8_t> data() const;
    // Throws tl::Error when the data is not a bookmark.
    static FolderBookmark fromData(const std::vector<uint8_t>& data);

    enum class Resolution {
        current,       // the path holds the bookmarked folder
        stale,         // the path holds another file or folder now
        driveAway,     // the path lies on a drive that is not connected; kept for its return
    };
    // Throws FileError when the folder is gone from a place that is there.
    Resolution resolve() const;
    Resolution resolve(const std::vector<std::filesystem::path>& mountRoots,
                       const std::vector<std::filesystem::path>& mountPoints) const;
};

// A handle on one access object: copies share the object, as the table and the panel's
// completion keep it alive.
class SandboxFileAccess {
public:
    explicit SandboxFileAccess(std::optional<std::filesystem::path> folderPath);

    Defaults& userDefault() const;
    std::optional<std::filesystem::path> folderPath() const;
    void setFolderPath(std::optional<std::filesystem::path> folder);

    // Shows the folder panel; every folder chosen becomes folderPath in turn and gets setAccess.
    void setAccesWithOpenPanelForURL(const std::optional<std::filesystem::path>& folder, void* windowForSheet);
    // Stores a bookmark for folderPath; false when there is no folder or no bookmark can be made.
    bool setAccess();
    // Forgets the stored bookmark and the table entry of folderPath.
    void clearAccess();
    // startAccess, asking for the folder with the panel when it exists but cannot be read.
    bool startAccessWithUI();
    bool startAccessWithUIWithWindowForSheet(void* windowForSheet);
    // Starts access from the stored bookmark; false only without a folder.
    bool startAccess();

    // Folder path → the object that started access to it, for the rest of the process.
    static std::map<std::string, SandboxFileAccess>& accessedFolders();

    // The panel the open-panel step shows for this folder (or for none).
    static FolderPanelRequest openPanelRequest(const std::optional<std::filesystem::path>& folder, void* windowForSheet);
    // Installed by the interface; without one no panel can be shown and nothing is chosen.
    static void setFolderChooser(FolderChooser chooser);

    // The name of the volume that holds a path: the file system's label, else the mount's source.
    static std::optional<std::string> volumeName(const std::filesystem::path& path);
    // The label under which `byLabelFolder` (normally /dev/disk/by-label) lists the device.
    static std::optional<std::string> volumeLabel(const std::string& device, const std::filesystem::path& byLabelFolder);

    // The defaults key and table key of a folder: its path without trailing separators.
    static std::string pathKey(const std::filesystem::path& folder);

private:
    struct Object;
    std::shared_ptr<Object> object_;
    std::optional<std::string> key() const;
};

}  // namespace tl
