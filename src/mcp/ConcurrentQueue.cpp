#include "mcp/ConcurrentQueue.h"

#include <pthread.h>

#include <map>
#include <thread>

#include "platform/Log.h"

namespace tl {

ConcurrentQueue& ConcurrentQueue::named(const std::string& label, size_t maxThreads) {
    static std::mutex registryLock;
    // Never destroyed: pool threads may still be finishing while the process exits.
    static auto* registry = new std::map<std::string, ConcurrentQueue*>;
    std::lock_guard<std::mutex> guard(registryLock);
    auto& slot = (*registry)[label];
    if (!slot) slot = new ConcurrentQueue(label, maxThreads);
    return *slot;
}

ConcurrentQueue::ConcurrentQueue(std::string label, size_t maxThreads)
    : label_(std::move(label)), maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

void ConcurrentQueue::async(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back({std::move(work), currentTaskContext()});
    if (idle_ >= jobs_.size() || threads_ >= maxThreads_) {
        wake_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { workerLoop(); }).detach();
}

void ConcurrentQueue::workerLoop() {
    const std::string threadName = label_.substr(label_.size() > 15 ? label_.size() - 15 : 0);
    pthread_setname_np(pthread_self(), threadName.c_str());
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        if (jobs_.empty()) {
            ++idle_;
            const bool woken = wake_.wait_for(guard, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
            --idle_;
            if (!woken) break;
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        try {
            TaskContextScope scope(std::move(job.context));
            job.work();
        } catch (const std::exception& e) {
            log("Queue", label_ + ": unhandled error: " + e.what());
        } catch (...) {
            log("Queue", label_ + ": unhandled error");
        }
        job.work = nullptr;  // captured state is released before the thread waits again
        guard.lock();
    }
    --threads_;
}

}  // namespace tl
