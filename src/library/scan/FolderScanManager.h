#pragma once
// The deep scan behind the Library list: one job per browsed root folder that remembers the
// folders still to list, the folders taken and the sound and MIDI files found, so a walk can be
// paused and continued, and a finished walk shows its files at once when the folder comes back.
// One walk runs at a time, breadth first, on the serial queue "com.tonalith.scan", taking
// unchanged folders from the listing cache and handing files to the delegate in batches. Every
// operation of the manager runs on the main thread; so do both delegate calls.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tl {

enum class FolderScanState { notStarted, scanning, paused, completed, cancelled };

// One root's walk. The folder queue, the visited set and the found files are written by the walk
// on the scan queue and read by the main thread, both under `lock`; the state belongs to the
// main thread.
class FolderScanJob {
public:
    FolderScanJob(std::filesystem::path rootURL, bool isNetworkVolume);

    const std::filesystem::path rootURL;  // standardized
    const bool isNetworkVolume;

    // False when the file's standardized path was recorded before.
    bool recordFoundFile(const std::filesystem::path& file);

    std::vector<std::filesystem::path> foundFiles() const;
    size_t foundFileCount() const;
    size_t remainingDirectoryCount() const;
    std::deque<std::filesystem::path> remainingDirectories() const;

    FolderScanState state = FolderScanState::notStarted;

private:
    friend class FolderScanManager;
    friend struct FolderScanWalk;

    mutable std::mutex lock;
    std::deque<std::filesystem::path> remainingDirectories_;  // first in, first out: breadth first
    std::unordered_set<std::string> visitedDirectories_;     // standardized paths
    std::vector<std::filesystem::path> foundFiles_;           // in the order found
    // The standardized paths of foundFiles_, made only once they can matter: a file can be met
    // twice only when a folder is listed again, so until then the set is not kept.
    std::unordered_set<std::string> foundPaths_;
    bool foundPathsKept_ = false;
    std::unordered_set<std::string> listedFolders_;           // folders whose entries were taken

    bool recordFoundKey(std::string&& key, const std::filesystem::path& file);  // lock held
    void keepFoundPaths();                                                      // lock held
    uint64_t walkGeneration = 0;  // main thread: which walk may still settle the state
};

class FolderScanManagerDelegate {
public:
    virtual ~FolderScanManagerDelegate() = default;
    // Called with scanning, paused or completed only.
    virtual void folderScanStateDidChange(FolderScanState state, const std::filesystem::path& root,
                                          bool isNetworkVolume) = 0;
    // A non-empty batch, in the order found.
    virtual void folderScanDidFindFiles(const std::vector<std::filesystem::path>& files,
                                        const std::filesystem::path& root) = 0;
};

class FolderScanManager {
public:
    static constexpr size_t maxCachedJobs = 16;
    using NetworkVolumeTest = std::function<bool(const std::filesystem::path&)>;

    static FolderScanManager& shared();

    // A manager of one's own (tests); `isNetwork` decides a new job's network flag.
    explicit FolderScanManager(NetworkVolumeTest isNetwork = {});
    ~FolderScanManager();
    FolderScanManager(const FolderScanManager&) = delete;
    FolderScanManager& operator=(const FolderScanManager&) = delete;

    // Not owned: a delegate that goes away sets this back to null first.
    FolderScanManagerDelegate* delegate = nullptr;

    // Makes the folder the active root and starts or continues its walk; a completed root is
    // reported completed and not walked again until its job is forgotten.
    void startScan(const std::filesystem::path& folder);
    // The same, walking only when asked; returns the files found so far.
    std::vector<std::filesystem::path> activateRoot(const std::filesystem::path& folder, bool startWalk);
    // Asks the running walk to stop and clears the active root.
    void pauseActiveScan();
    void forgetJob(const std::filesystem::path& folder);
    std::optional<std::filesystem::path> currentlyScanningRoot() const;
    // {"running", "folder", "network", "files", "folders_left"} while a walk is scanning.
    std::optional<nlohmann::json> statusReport() const;

    // The job remembered for a folder (tests, diagnostics).
    std::shared_ptr<FolderScanJob> job(const std::filesystem::path& folder) const;
    size_t jobCount() const { return jobs_.size(); }

    // False only when the folder's volume is known to be a network file system.
    static bool isOnNetworkVolume(const std::filesystem::path& url);

    // The set the walk collects by: sound and MIDI extensions.
    static const std::set<std::string>& scanExtensions();

private:
    friend struct FolderScanWalk;

    std::shared_ptr<FolderScanJob> chooseJob(const std::filesystem::path& folder);
    void trimJobs();
    void startWalk(const std::shared_ptr<FolderScanJob>& job);
    void finishWalk(const std::shared_ptr<FolderScanJob>& job, uint64_t generation, bool paused);

    NetworkVolumeTest isNetwork_;
    std::map<std::string, std::shared_ptr<FolderScanJob>> jobs_;
    std::optional<std::filesystem::path> activeRoot_;
    std::shared_ptr<std::atomic<bool>> runningTask_;  // the running walk's cancellation flag
    std::shared_ptr<FolderScanManager*> self_;         // cleared when the manager goes
};

// The application's quit path stops the scan through this. Main thread.
struct ScanQuit {
    static void cancelScans();
};

}  // namespace tl
