#pragma once
// The classification driver: classifies the sound files and folders the user adds to the Library
// and reports the new items, the start of every batch and the end of all work to its delegate on
// the main thread. Batches run one after another on the driver's serial operation queue (a folder
// met in a list is scanned after the list); within a batch, files are classified ahead in
// parallel on up to one worker per hardware thread, each with its own classifier, and the items
// are handed over strictly in list order. Made with `make` and held by std::shared_ptr; queued
// work holds the driver weakly and ends without work once it is gone.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/AudioMLClassifer.h"

namespace tl {

class AudioIngestor;

class AudioIngestorDelegate {
public:
    virtual ~AudioIngestorDelegate() = default;
    // All on the main thread.
    virtual void audioIngestorDidStart(AudioIngestor& ingestor) = 0;
    virtual void audioIngestor(AudioIngestor& ingestor, std::shared_ptr<AudioMLItem> didClassifySound) = 0;
    virtual void audioIngestorDidComplete(AudioIngestor& ingestor) = 0;
};

class AudioIngestor : public AudioMLClassiferDelegate, public std::enable_shared_from_this<AudioIngestor> {
public:
    static std::shared_ptr<AudioIngestor> make();
    ~AudioIngestor() override;
    AudioIngestor(const AudioIngestor&) = delete;
    AudioIngestor& operator=(const AudioIngestor&) = delete;

    std::shared_ptr<AudioIngestorDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AudioIngestorDelegate> delegate) { delegate_ = std::move(delegate); }
    // The driver's own classifier; its reports reach the delegate through the driver.
    AudioMLClassifer& classifier() { return *classifier_; }
    bool queueStopRequested() const { return queueStopRequested_.load(); }

    // Appends one ingest operation for the paths (files and folders); returns at once. Any thread.
    void classifyWithPathnames(std::vector<std::string> pathnames);
    // Appends one scan operation for the folder (recursive, hidden entries skipped); returns at once.
    void scanFolderWithFolder(const std::filesystem::path& folder);
    // Clears the stop flag, so new work runs again.
    void resetAnalysis();
    // Sets the stop flag and drops every operation not yet started. The running batch ends after
    // the file it is handing over; the count falling to 0 reports completion.
    void stop();

    // Main thread: passes the item on to the delegate one main-thread turn later.
    void audioMLClassifer(AudioMLClassifer& classifier, std::shared_ptr<AudioMLItem> didClassifySound) override;

    // Classifying workers per batch; tests may lower it (0: one per hardware thread).
    static void setWorkerCountForTesting(unsigned workers);

private:
    class OperationQueue;
    AudioIngestor();
    // On the queue's thread.
    void ingest(const std::vector<std::string>& pathnames);
    void scanFolder(const std::filesystem::path& folder);
    void enqueueIngest(std::vector<std::string> pathnames);
    void enqueueScan(std::filesystem::path folder);

    std::weak_ptr<AudioIngestorDelegate> delegate_;
    std::shared_ptr<AudioMLClassifer> classifier_;
    std::shared_ptr<OperationQueue> queue_;
    std::atomic<bool> queueStopRequested_{false};
};

}  // namespace tl
