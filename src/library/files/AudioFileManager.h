#pragma once
// Copies, moves and trashes the files behind Library items, and exports sounds into one folder
// per category. Every batch runs on the main thread inside the shared progress panel: it asks
// before it starts (unless Option is held), asks at every name collision (the old file goes to
// the Trash, never deleted), offers Skip or Stop for a file that fails, and honours Cancel
// between files. No copy or move ever replaces a file that appeared after the check. The
// Library list owns one manager for the life of its window; the export makes its own.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioMLItem;
class ProcessProgressPanel;

// What the file manager asks of the person. The interface installs dialogs at start-up; without
// them (headless modes) a quiet stand-in answers no alert (which reads as "NO" or "Stop"),
// reports no modifier and chooses no folder. Main thread.
class AudioFileManagerPrompts {
public:
    enum class Place { mainWindow, progressPanel };
    virtual ~AudioFileManagerPrompts() = default;

    // An informational alert titled "Tonalith" with the text as its informative text and the
    // buttons in order; the index of the button pressed, or -1 when none was.
    virtual int runAlert(const std::string& text, const std::vector<std::string>& buttons, Place place) = 0;
    virtual bool isOptionKeyDown() = 0;
    // An open panel "Select Destination" for one folder (new folders allowed).
    virtual std::optional<std::filesystem::path> chooseDestination() = 0;
    // A save panel "Select Folder for Export" over the main window.
    virtual std::optional<std::filesystem::path> chooseExportFolder() = 0;

    static AudioFileManagerPrompts& shared();
    static void setShared(AudioFileManagerPrompts* prompts);  // null puts the stand-in back
};

enum class CollisionOutcome { proceed, skip, stop };

class AudioFileManager {
public:
    using Items = std::vector<std::shared_ptr<AudioMLItem>>;
    using CategoryLabels = std::function<std::optional<std::vector<std::string>>()>;

    // The shared prompts and progress panel, the sound model's category labels.
    AudioFileManager();
    AudioFileManager(AudioFileManagerPrompts& prompts, ProcessProgressPanel& panel, CategoryLabels labels = {});

    bool applyToAll = false;    // replace every further collision of the running batch
    bool autoserialize = false;  // copies take the next free numbered name instead of asking

    // The menu and panel entries.
    void copyWithAudioMLItems(const Items& items, bool warn);
    void moveWithAudioMLItems(const Items& items);
    void moveWithAudioMLItems(const Items& items, const std::filesystem::path& destinationFolder);
    void moveToTrashWithAudioMLItems(const Items& items);
    void moveToTrashWithUrls(const std::vector<std::filesystem::path>& urls);
    void exportSoundsIntoCategoryFoldersWithAudioMLItems(const Items& items);

    // The batches walk their own copy of the list: the progress panel's passes run between files,
    // and the caller's list may change meanwhile.
    void copyItems(std::vector<std::filesystem::path> urls, const std::filesystem::path& destination, bool warn);
    // A moved item's url is set to its new place.
    void moveItems(Items items, const std::filesystem::path& destination);
    void moveURLsToTrash(std::vector<std::filesystem::path> urls);
    void exportIntoCategoryFolders(Items items);

    // "/" first, then each folder stored under "targetFolders" once.
    static std::vector<std::filesystem::path> savedTargetFolders();

    CollisionOutcome resolveCollision(const std::filesystem::path& destination, size_t itemCount);
    // The path, or the first free "<base> NNN.<ext>" after it when something stands there.
    static std::filesystem::path serializedPath(const std::filesystem::path& path);
    void createCategoryFolders(const std::filesystem::path& exportFolder);

private:
    bool askYesNo(const std::string& text, AudioFileManagerPrompts::Place place);
    int askReplace(const std::string& text);  // 0 YES, 1 Apply to All, 2 Skip, 3 Stop (or -1)
    bool askSkipOrStop(const std::string& text);  // true for Skip
    bool optionHeld();
    void closePanel();

    AudioFileManagerPrompts* prompts_ = nullptr;  // null: the shared prompts at the time of use
    ProcessProgressPanel* panel_ = nullptr;       // null: the shared panel at the time of use
    CategoryLabels labels_;

    AudioFileManagerPrompts& prompts();
    ProcessProgressPanel& panel();
};

}  // namespace tl
