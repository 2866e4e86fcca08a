#include "library/AudioIngestor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/Settings.h"
#include "library/AudioMLItem.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

std::atomic<unsigned> workerCountSetting{0};

unsigned workerCount() {
    const unsigned chosen = workerCountSetting.load();
    if (chosen) return chosen;
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// A serial queue of operations with a count of those not yet finished (waiting or running) and
// cancellation of those not yet started. Operations run one after another on a thread of the
// queue's own, started when work arrives and ended when none is left; that thread holds the queue,
// so it never has to be joined by whoever drops the last driver.
class AudioIngestor::OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    // Called with the new count whenever it changes, under the queue's lock, so counts arrive in
    // the order they happened; the callback must not call back into the queue.
    void setCountChanged(std::function<void(size_t)> callback) {
        std::lock_guard guard(lock_);
        countChanged_ = std::move(callback);
    }

    void add(std::function<void()> operation) {
        bool start = false;
        {
            std::lock_guard guard(lock_);
            pending_.push_back(std::move(operation));
            ++count_;
            if (countChanged_) countChanged_(count_);
            start = !draining_;
            draining_ = true;
        }
        if (start) std::thread([self = shared_from_this()] { self->drain(); }).detach();
    }

    void cancelPending() {
        std::lock_guard guard(lock_);
        if (pending_.empty()) return;
        count_ -= pending_.size();
        pending_.clear();
        if (countChanged_) countChanged_(count_);
    }

private:
    void drain() {
        for (;;) {
            std::function<void()> operation;
            {
                std::lock_guard guard(lock_);
                if (pending_.empty()) {
                    draining_ = false;
                    return;
                }
                operation = std::move(pending_.front());
                pending_.pop_front();
            }
            operation();
            operation = nullptr;  // drops what the operation held before the count falls
            std::lock_guard guard(lock_);
            --count_;
            if (countChanged_) countChanged_(count_);
        }
    }

    std::mutex lock_;
    std::deque<std::function<void()>> pending_;
    size_t count_ = 0;  // waiting + running
    bool draining_ = false;
    std::function<void(size_t)> countChanged_;
};

AudioIngestor::AudioIngestor()
    : classifier_(std::make_shared<AudioMLClassifer>()), queue_(std::make_shared<OperationQueue>()) {}

std::shared_ptr<AudioIngestor> AudioIngestor::make() {
    std::shared_ptr<AudioIngestor> ingestor(new AudioIngestor());
    ingestor->classifier_->setDelegate(ingestor);
    std::weak_ptr<AudioIngestor> weak = ingestor;
    ingestor->queue_->setCountChanged([weak](size_t count) {
        if (count != 0) return;
        // One step to the main thread; the driver is looked up there, never on the queue's lock.
        onMain([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->audioIngestorDidComplete(*self);
        });
    });
    return ingestor;
}

AudioIngestor::~AudioIngestor() {
    queue_->setCountChanged(nullptr);
    queue_->cancelPending();
}

void AudioIngestor::setWorkerCountForTesting(unsigned workers) { workerCountSetting.store(workers); }

void AudioIngestor::classifyWithPathnames(std::vector<std::string> pathnames) { enqueueIngest(std::move(pathnames)); }

void AudioIngestor::scanFolderWithFolder(const fs::path& folder) { enqueueScan(folder); }

void AudioIngestor::resetAnalysis() { queueStopRequested_.store(false); }

void AudioIngestor::stop() {
    queueStopRequested_.store(true);
    queue_->cancelPending();
}

void AudioIngestor::enqueueIngest(std::vector<std::string> pathnames) {
    std::weak_ptr<AudioIngestor> weak = weak_from_this();
    queue_->add([weak, pathnames = std::move(pathnames)] {
        if (auto self = weak.lock()) self->ingest(pathnames);
    });
}

void AudioIngestor::enqueueScan(fs::path folder) {
    std::weak_ptr<AudioIngestor> weak = weak_from_this();
    queue_->add([weak, folder = std::move(folder)] {
        if (auto self = weak.lock()) self->scanFolder(folder);
    });
}

void AudioIngestor::audioMLClassifer(AudioMLClassifer&, std::shared_ptr<AudioMLItem> item) {
    std::weak_ptr<AudioIngestor> weak = weak_from_this();
    onMain([weak, item = std::move(item)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->audioIngestor(*self, item);
    });
}

namespace {

bool denotesFolder(const std::string& path) {
    if (!path.empty() && path.back() == '/') return true;
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A regular file, or a link to one. A named pipe, socket or device under a sound's name is passed
// over unopened: the readers refuse it anyway, and the classifier would report it as a failed open.
bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

void AudioIngestor::ingest(const std::vector<std::string>& pathnames) {
    {
        std::weak_ptr<AudioIngestor> weak = weak_from_this();
        onMain([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->audioIngestorDidStart(*self);
        });
    }

    // Files are classified ahead by the workers, each taking the next path in list order with a
    // classifier of its own; this thread hands the results over strictly in list order. A stop
    // lets every worker finish the file in hand, and nothing after the file being handed over
    // is reported or tagged.
    struct Slot {
        bool ready = false;
        bool folder = false;
        std::shared_ptr<AudioMLItem> item;
    };
    const size_t count = pathnames.size();
    std::vector<Slot> slots(count);
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;  // the next path a worker takes; under `lock`
    const unsigned workers = unsigned(std::min<size_t>(workerCount(), count));
    unsigned running = workers;
    std::atomic<bool> finished{false};

    auto work = [&] {
        AudioMLClassifer classifier;  // no delegate: items are handed over below, in order
        for (;;) {
            size_t index;
            {
                std::lock_guard guard(lock);
                if (finished.load() || queueStopRequested_.load() || next >= count) break;
                index = next++;
            }
            Slot result;
            result.folder = denotesFolder(pathnames[index]);
            if (!result.folder && isRegularFile(pathnames[index])) {
                try {
                    result.item = classifier.classify(pathnames[index], Settings::guessFrequencyOnIgestion());
                } catch (const std::exception&) {
                    // Out of memory and the like: the file simply yields no item, as a failed
                    // classification does, and the batch goes on.
                }
            }
            std::lock_guard guard(lock);
            result.ready = true;
            slots[index] = std::move(result);
            changed.notify_all();
        }
        std::lock_guard guard(lock);
        --running;
        changed.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);

    for (size_t i = 0; i < count && !queueStopRequested_.load(); ++i) {
        Slot slot;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return slots[i].ready || running == 0; });
            if (!slots[i].ready) break;  // the workers stopped before reaching it
            slot = std::move(slots[i]);
        }
        if (slot.folder) {
            enqueueScan(pathnames[i]);
            continue;
        }
        if (!slot.item) continue;
        if (slot.item->category && Settings::automaticallyAddFinderTags()) slot.item->addFinderTag(*slot.item->category);
        // The classifier's report, as the driver's own classifier would make it: one main-thread
        // step to the driver, one more to the delegate.
        std::weak_ptr<AudioIngestor> weak = weak_from_this();
        std::weak_ptr<AudioMLClassifer> classifier = classifier_;
        onMain([weak, classifier, item = slot.item] {
            auto self = weak.lock();
            auto own = classifier.lock();
            if (self && own) self->audioMLClassifer(*own, item);
        });
    }
    finished.store(true);
    for (auto& t : threads) t.join();
}

void AudioIngestor::scanFolder(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Enumeration errors end the walk quietly with what was found so far.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        std::error_code entryError;
        if (!name.empty() && name.front() == '.') {
            // Hidden: neither the entry nor anything inside it.
            if (it->is_directory(entryError)) it.disable_recursion_pending();
            continue;
        }
        // Folders are walked into, not listed; pipes, sockets and devices are passed over.
        if (!isRegularFile(path.string())) continue;
        paths.push_back(path.string());
    }
    if (queueStopRequested_.load()) return;
    if (!paths.empty()) enqueueIngest(std::move(paths));
}

}  // namespace tl
