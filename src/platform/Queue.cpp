#include "platform/Queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <map>
#include <vector>

#include "platform/Log.h"

namespace tl {
namespace {

thread_local std::shared_ptr<const TaskContext> currentContext;
// Never destroyed: threads still running while the process exits may read it.
const TaskContext& emptyContext() {
    static const TaskContext* empty = new TaskContext;
    return *empty;
}

// Work that throws must not take its queue's thread down with it; the exception is reported.
void runGuarded(const std::string& where, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log("Queue", where + ": unhandled error: " + e.what());
    } catch (...) {
        log("Queue", where + ": unhandled error");
    }
}

class ContextRestore {
public:
    explicit ContextRestore(std::shared_ptr<const TaskContext> next) : previous_(std::move(currentContext)) {
        currentContext = std::move(next);
    }
    ~ContextRestore() { currentContext = std::move(previous_); }

private:
    std::shared_ptr<const TaskContext> previous_;
};

// ---- main queue state ----
const std::thread::id mainThreadId = std::this_thread::get_id();  // static init runs on the main thread
struct MainJob {
    std::function<void()> work;
    std::shared_ptr<const TaskContext> context;
};
// Never destroyed: workers, timers and folder watches may still post while the process exits.
struct MainQueueState {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<MainJob> jobs;
};
MainQueueState& mainQueue() {
    static auto* state = new MainQueueState;
    return *state;
}

// ---- delayed work: one timer thread for the whole process ----
class Timer {
public:
    static Timer& shared() {
        static Timer* timer = new Timer;  // never destroyed: queues outlive static destruction
        return *timer;
    }
    void schedule(std::chrono::steady_clock::time_point due, std::function<void()> fire) {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.emplace(due, std::move(fire));
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        wake_.notify_one();
    }

private:
    void loop() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            if (entries_.empty()) {
                wake_.wait(guard);
                continue;
            }
            auto first = entries_.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                wake_.wait_until(guard, first->first);
                continue;
            }
            auto fire = std::move(first->second);
            entries_.erase(first);
            guard.unlock();
            runGuarded("timer", fire);
            guard.lock();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> entries_;
    std::thread thread_;
};

// Hands work to `post` and blocks until it ran there; its exception is rethrown here.
void postAndWait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& work) {
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    std::exception_ptr failure;
    post([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(doneLock);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock<std::mutex> guard(doneLock);
    doneWake.wait(guard, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

const TaskContext& currentTaskContext() { return currentContext ? *currentContext : emptyContext(); }

TaskContextScope::TaskContextScope(TaskContext context) : previous_(std::move(currentContext)) {
    currentContext = std::make_shared<const TaskContext>(std::move(context));
}

TaskContextScope::~TaskContextScope() { currentContext = std::move(previous_); }

// ---- Queue ----

namespace {
std::mutex& registryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::string, std::unique_ptr<Queue>>& registry() {
    static auto* queues = new std::map<std::string, std::unique_ptr<Queue>>;
    return *queues;
}
}  // namespace

Queue& Queue::named(const std::string& label) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto& slot = registry()[label];
    if (!slot) slot = std::make_unique<Queue>(label);
    return *slot;
}

void Queue::finishPendingWork(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Work may hand more work to other queues, so go round until a pass finds nothing pending.
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<Queue*> queues;
        {
            std::lock_guard<std::mutex> guard(registryLock());
            for (auto& [label, queue] : registry()) queues.push_back(queue.get());
        }
        bool anyPending = false;
        for (Queue* queue : queues) {
            std::unique_lock<std::mutex> guard(queue->lock_);
            if (queue->jobs_.empty() && !queue->busy_) continue;
            anyPending = true;
            if (queue->workerId_ == std::this_thread::get_id()) continue;
            queue->idle_.wait_until(guard, deadline, [queue] { return queue->jobs_.empty() && !queue->busy_; });
        }
        if (!anyPending || std::chrono::steady_clock::now() >= deadline) return;
    }
}

Queue::Queue(std::string label) : label_(std::move(label)) {}

Queue::~Queue() {
    std::unique_lock<std::mutex> guard(lock_);
    stopping_ = true;
    wake_.notify_all();
    guard.unlock();
    if (worker_.joinable()) {
        if (std::this_thread::get_id() == worker_.get_id())
            worker_.detach();
        else
            worker_.join();
    }
}

void Queue::async(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back({std::move(work), currentContext});
    if (!workerRunning_) {
        // The thread of an idle queue has ended; start a fresh one.
        if (worker_.joinable()) worker_.detach();
        workerRunning_ = true;
        worker_ = std::thread([this] { workerLoop(); });
    } else {
        wake_.notify_one();
    }
}

namespace {
thread_local bool runsQueueWork = false;
int mainQueueHolds = 0;  // main thread only
}  // namespace

bool Queue::isAnyQueueWorker() { return runsQueueWork; }

void Queue::workerLoop() {
    runsQueueWork = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        workerId_ = std::this_thread::get_id();
    }
    const std::string threadName = label_.substr(0, 15);
    pthread_setname_np(pthread_self(), threadName.c_str());
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_) break;
            // An idle queue gives its thread back after a while; the next async starts another.
            if (!wake_.wait_for(guard, std::chrono::seconds(10), [this] { return !jobs_.empty() || stopping_; })) {
                break;
            }
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        guard.unlock();
        {
            ContextRestore scope(std::move(job.context));
            runGuarded(label_, job.work);
        }
        guard.lock();
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
    workerRunning_ = false;
    workerId_ = std::thread::id();
}

bool Queue::isCurrent() const {
    auto* self = const_cast<Queue*>(this);
    std::lock_guard<std::mutex> guard(self->lock_);
    return workerId_ == std::this_thread::get_id();
}

void Queue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    postAndWait([this](std::function<void()> job) { async(std::move(job)); }, work);
}

std::shared_ptr<DelayedWork> Queue::after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto handle = std::make_shared<DelayedWork>();
    auto context = currentContext;
    Timer::shared().schedule(std::chrono::steady_clock::now() + delay,
                             [this, handle, context, work = std::move(work)]() mutable {
                                 if (handle->isCancelled()) return;
                                 ContextRestore scope(context);
                                 async([handle, work = std::move(work)] {
                                     if (!handle->isCancelled()) work();
                                 });
                             });
    return handle;
}

// ---- main queue ----

bool isMainThread() {
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == mainThreadId;
}

void onMain(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(mainQueue().lock);
        mainQueue().jobs.push_back({std::move(work), currentContext});
    }
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [] { drainMainQueue(); }, Qt::QueuedConnection);
    }
    mainQueue().wake.notify_all();
}

MainQueueHold::MainQueueHold() { ++mainQueueHolds; }

MainQueueHold::~MainQueueHold() {
    if (--mainQueueHolds > 0) return;
    // The drains requested while held found nothing to run; ask for one more.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [] { drainMainQueue(); }, Qt::QueuedConnection);
    }
}

size_t drainMainQueue() {
    size_t ran = 0;
    if (mainQueueHolds > 0) return ran;
    for (;;) {
        MainJob job;
        {
            std::lock_guard<std::mutex> guard(mainQueue().lock);
            if (mainQueue().jobs.empty()) return ran;
            job = std::move(mainQueue().jobs.front());
            mainQueue().jobs.pop_front();
        }
        ContextRestore scope(std::move(job.context));
        runGuarded("main", job.work);
        ++ran;
    }
}

bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drainMainQueue();
        if (done()) return true;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::unique_lock<std::mutex> guard(mainQueue().lock);
        if (std::chrono::steady_clock::now() >= deadline) return done();
        mainQueue().wake.wait_until(guard,
                                    std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
                                    [] { return !mainQueue().jobs.empty(); });
    }
}

void syncOnMain(const std::function<void()>& work) {
    if (isMainThread()) {
        work();
        return;
    }
    postAndWait([](std::function<void()> job) { onMain(std::move(job)); }, work);
}

std::shared_ptr<DelayedWork> afterOnMain(std::chrono::milliseconds delay, std::function<void()> work) {
    auto handle = std::make_shared<DelayedWork>();
    auto context = currentContext;
    Timer::shared().schedule(std::chrono::steady_clock::now() + delay,
                             [handle, context, work = std::move(work)]() mutable {
                                 if (handle->isCancelled()) return;
                                 ContextRestore scope(context);
                                 onMain([handle, work = std::move(work)] {
                                     if (!handle->isCancelled()) work();
                                 });
                             });
    return handle;
}

}  // namespace tl

// For mains that cannot name the platform layer (the shared test main): finish queued work
// before exit. Looked up as a weak symbol, so a program without queues needs nothing.
extern "C" void tlFinishPendingQueueWork() { tl::Queue::finishPendingWork(std::chrono::seconds(5)); }
