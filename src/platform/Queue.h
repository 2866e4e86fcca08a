#pragma once
// Named serial queues, the main queue and delayed work: the one concurrency vocabulary of the
// program. Work handed to a queue runs in order, one item at a time; the task context (who is
// acting) travels with it. The main queue is Qt's main thread when an application object exists,
// otherwise it is drained by whoever owns the main thread (command-line modes, tests).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace tl {

// Who is acting on behalf of the current piece of work: for a tool call the song author
// ("agent:<client>:<tool>"), otherwise empty. Carried across async hops.
struct TaskContext {
    std::string author;
};

// The context of the work running on this thread (empty outside any context).
const TaskContext& currentTaskContext();

// Installs a context for the lifetime of the scope, restoring the previous one after.
class TaskContextScope {
public:
    explicit TaskContextScope(TaskContext context);
    ~TaskContextScope();
    TaskContextScope(const TaskContextScope&) = delete;
    TaskContextScope& operator=(const TaskContextScope&) = delete;

private:
    std::shared_ptr<const TaskContext> previous_;
};

// A handle on work scheduled for later; cancel() before it runs and it never runs.
class DelayedWork {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

class Queue {
public:
    // The process-wide serial queue with this label, made on first use and never destroyed.
    static Queue& named(const std::string& label);

    // Before the process exits: waits (up to the timeout in all) for the work already handed to
    // the named queues, so that no queue thread is still writing files or calling libraries while
    // the process tears them down. Work handed over afterwards still runs, unwaited.
    static void finishPendingWork(std::chrono::milliseconds timeout);

    // A private serial queue; its destructor runs what is pending and waits for it.
    explicit Queue(std::string label);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> work);

    // Runs work on the queue and waits for it. Called from the queue itself it runs inline, so
    // a routine that must run on the queue can be called from anywhere.
    void sync(const std::function<void()>& work);

    template <class F>
    auto syncResult(F&& work) -> std::invoke_result_t<F>;

    std::shared_ptr<DelayedWork> after(std::chrono::milliseconds delay, std::function<void()> work);

    // True when the calling thread is running this queue's work.
    bool isCurrent() const;
    // True when the calling thread is the worker of any serial queue (work that another thread,
    // the main thread included, may be waiting for with sync).
    static bool isAnyQueueWorker();

private:
    struct Job {
        std::function<void()> work;
        std::shared_ptr<const TaskContext> context;
    };
    void workerLoop();

    std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // signalled when the last pending job has run
    bool busy_ = false;             // a job is running now
    std::deque<Job> jobs_;
    std::thread worker_;
    bool workerRunning_ = false;
    bool stopping_ = false;
    std::thread::id workerId_;
};

// ---- the main queue ----

bool isMainThread();

// Posts work to the main thread; runs after work posted before it.
void onMain(std::function<void()> work);

// Runs work on the main thread and waits; inline when already there, so it cannot deadlock on
// itself. Never call it from work the main thread is waiting for.
void syncOnMain(const std::function<void()>& work);

template <class F>
auto syncOnMainResult(F&& work) -> std::invoke_result_t<F>;

std::shared_ptr<DelayedWork> afterOnMain(std::chrono::milliseconds delay, std::function<void()> work);

// While one exists (on the main thread), work posted to the main queue waits instead of running
// from a nested event pass; the last one to go lets it run from the event loop again. Used by the
// progress panel, whose passes run in the middle of an operation the queued work must not disturb.
class MainQueueHold {
public:
    MainQueueHold();
    ~MainQueueHold();
    MainQueueHold(const MainQueueHold&) = delete;
    MainQueueHold& operator=(const MainQueueHold&) = delete;
};

// For processes without a Qt event loop: runs the main work pending now and returns how many
// items ran. Must be called on the main thread.
size_t drainMainQueue();

// Runs main work as it arrives until done() is true or the timeout passes; returns done().
bool runMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// ---- implementation of the templates ----

namespace detail {
// Runs work through a waiting runner (sync or syncOnMain) and hands back its value or exception.
template <class Runner, class F>
auto resultThrough(Runner&& run, F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        run(std::function<void()>(std::forward<F>(work)));
    } else {
        std::optional<R> result;
        run(std::function<void()>([&] { result.emplace(work()); }));
        return std::move(*result);
    }
}
}  // namespace detail

template <class F>
auto Queue::syncResult(F&& work) -> std::invoke_result_t<F> {
    return detail::resultThrough([this](const std::function<void()>& job) { sync(job); }, std::forward<F>(work));
}

template <class F>
auto syncOnMainResult(F&& work) -> std::invoke_result_t<F> {
    return detail::resultThrough([](const std::function<void()>& job) { syncOnMain(job); }, std::forward<F>(work));
}

}  // namespace tl
