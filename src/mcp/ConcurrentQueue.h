#pragma once
// A queue that runs its work on a pool of threads, several items at once, starting a thread when
// work arrives and none is free (up to a limit, beyond which work waits its turn) and letting a
// thread go after ten idle seconds. Work that blocks (a tool call that takes minutes, a write to a
// slow client) holds only its own thread. Queues are process-wide and never destroyed.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Queue.h"

namespace tl {

class ConcurrentQueue {
public:
    // The process-wide queue with this label, made on first use with the given thread limit.
    static ConcurrentQueue& named(const std::string& label, size_t maxThreads);

    // Runs work on a pool thread; the caller's task context travels with it.
    void async(std::function<void()> work);

    const std::string& label() const { return label_; }

private:
    ConcurrentQueue(std::string label, size_t maxThreads);
    void workerLoop();

    struct Job {
        std::function<void()> work;
        TaskContext context;
    };

    std::string label_;
    size_t maxThreads_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    size_t threads_ = 0;
    size_t idle_ = 0;
};

}  // namespace tl
