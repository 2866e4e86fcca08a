#pragma once
// A serial queue that borrows its thread from a ConcurrentQueue: work runs in order, one item at a
// time, on whichever pool thread is free. Made and shared through std::shared_ptr; pending work
// keeps the lane alive, so a lane may be released from anywhere, its own work included.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "mcp/ConcurrentQueue.h"

namespace tl {

class SerialLane : public std::enable_shared_from_this<SerialLane> {
public:
    static std::shared_ptr<SerialLane> make(ConcurrentQueue& pool);

    void async(std::function<void()> work);

    // The same order, but when the lane is idle the work (and whatever joins it meanwhile) runs
    // at once on the calling thread, saving a hop to the pool. For callers whose thread may do
    // short work, such as the endpoint's readiness watchers.
    void runOrAsync(std::function<void()> work);

private:
    explicit SerialLane(ConcurrentQueue& pool) : pool_(pool) {}
    void drain();

    struct Job {
        std::function<void()> work;
        TaskContext context;
    };

    ConcurrentQueue& pool_;
    mutable std::mutex lock_;
    std::deque<Job> jobs_;
    bool draining_ = false;
};

}  // namespace tl
