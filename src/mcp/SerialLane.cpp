#include "mcp/SerialLane.h"

#include "platform/Log.h"

namespace tl {

std::shared_ptr<SerialLane> SerialLane::make(ConcurrentQueue& pool) {
    return std::shared_ptr<SerialLane>(new SerialLane(pool));
}

void SerialLane::async(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back({std::move(work), currentTaskContext()});
        if (draining_) return;
        draining_ = true;
    }
    pool_.async([self = shared_from_this()] { self->drain(); });
}

void SerialLane::runOrAsync(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back({std::move(work), currentTaskContext()});
        if (draining_) return;
        draining_ = true;
    }
    auto keep = shared_from_this();  // the work may release the lane's last other holder
    drain();
}

void SerialLane::drain() {
    // A batch at a time, then back to the pool, so one busy lane cannot keep a thread forever.
    for (int ran = 0; ran < 64; ++ran) {
        Job job;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (jobs_.empty()) {
                draining_ = false;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            TaskContextScope scope(std::move(job.context));
            job.work();
        } catch (const std::exception& e) {
            log("Queue", pool_.label() + ": unhandled error: " + e.what());
        } catch (...) {
            log("Queue", pool_.label() + ": unhandled error");
        }
    }
    pool_.async([self = shared_from_this()] { self->drain(); });
}

}  // namespace tl
