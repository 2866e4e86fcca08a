#include "audio/RenderWorkers.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tl {

namespace {

thread_local bool poolThread = false;

// How long an idle pool thread keeps looking for the next job before it sleeps: longer than the
// gap between two blocks of an offline render (a few hundred microseconds for blocks of 4096
// frames), short enough to leave the machine alone soon after a render. While it looks, it
// yields to any other thread that wants the core.
constexpr auto kSpin = std::chrono::milliseconds(2);
constexpr int kChecksPerClockRead = 64;
constexpr int kCallerSpins = 100000;  // some milliseconds of pause instructions

unsigned floatMode() {
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void setFloatMode([[maybe_unused]] unsigned mode) {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(mode);
#endif
}

void pause() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_pause();
#endif
}

}  // namespace

// A job's tasks are cut into one slice per thread taking part. Each thread first runs its own
// slice, then helps with the others: the same tasks land on the same threads block after block
// (a lane's resampler and buffers stay in that core's cache) unless a thread falls behind.
struct RenderWorkers::Job {
    static constexpr uint32_t kMaxParts = 64;
    struct alignas(64) Slice {
        std::atomic<uint32_t> next{0};
        uint32_t end = 0;
    };

    Task task = nullptr;
    void* context = nullptr;
    uint32_t parts = 1;               // the caller and pool threads 0 .. parts - 2
    uint64_t generation = 0;
    unsigned floatMode = 0;
    Slice slices[kMaxParts];
    std::atomic<uint32_t> done{0};
};

RenderWorkers& RenderWorkers::shared() {
    static auto* workers = new RenderWorkers;  // never destroyed: its threads run until the process ends
    return *workers;
}

bool RenderWorkers::onWorkerThread() { return poolThread; }

RenderWorkers::RenderWorkers() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const uint32_t wanted = std::min(cores - 1, 63u);
    // A machine out of threads renders with fewer helpers, or on the calling thread alone.
    try {
        while (threadCount_ < wanted) {
            std::thread([this, index = threadCount_] { work(index); }).detach();
            ++threadCount_;
        }
    } catch (const std::system_error&) {
    }
}

void RenderWorkers::runTasks(Job& job, uint32_t part) {
    for (uint32_t k = 0; k < job.parts; ++k) {
        Job::Slice& slice = job.slices[(part + k) % job.parts];
        for (uint32_t i = slice.next.fetch_add(1, std::memory_order_relaxed); i < slice.end;
             i = slice.next.fetch_add(1, std::memory_order_relaxed)) {
            job.task(job.context, i);
            job.done.fetch_add(1, std::memory_order_release);
        }
    }
}

void RenderWorkers::run(Task task, void* context, uint32_t count, uint32_t threads) {
    const uint32_t helpers = std::min({threads > 0 ? threads - 1 : 0, threadCount_, count > 0 ? count - 1 : 0});
    bool expected = false;
    if (helpers == 0 || poolThread || !busy_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        for (uint32_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    Job job;
    job.task = task;
    job.context = context;
    job.parts = std::min(helpers + 1, Job::kMaxParts);
    for (uint32_t part = 0; part < job.parts; ++part) {
        job.slices[part].next.store(static_cast<uint32_t>(uint64_t(count) * part / job.parts), std::memory_order_relaxed);
        job.slices[part].end = static_cast<uint32_t>(uint64_t(count) * (part + 1) / job.parts);
    }
    job.generation = ++generation_;
    job.floatMode = floatMode();
    current_.store(&job);
    wakeups_.fetch_add(1);
    if (sleeping_.load() > 0) wakeups_.notify_all();

    runTasks(job, 0);
    // The rest is a few microseconds of work away unless a pool thread was put off its core in
    // the middle of a task; only then give the core away, since this thread is the render's
    // critical path.
    for (int spins = 0; job.done.load(std::memory_order_acquire) < count; ++spins) {
        if (spins < kCallerSpins) pause();
        else std::this_thread::yield();
    }
    // No pool thread may still be reading the job when it goes out of scope.
    current_.store(nullptr);
    while (inside_.load() > 0) std::this_thread::yield();
    busy_.store(false, std::memory_order_release);
}

void RenderWorkers::work(uint32_t index) {
    poolThread = true;
    uint64_t seen = 0;
    auto idleSince = std::chrono::steady_clock::now();
    for (int checks = 0;; ++checks) {
        const uint32_t wakeups = wakeups_.load();
        if (Job* job = current_.load()) {
            // Announce the visit, then check the job is still the current one: its caller waits
            // for inside_ to drop to zero only after it has taken the job down.
            inside_.fetch_add(1);
            bool ran = false;
            if (current_.load() == job && job->generation != seen) {
                seen = job->generation;
                if (index + 1 < job->parts) {
                    const unsigned own = floatMode();
                    setFloatMode(job->floatMode);
                    runTasks(*job, index + 1);
                    setFloatMode(own);
                    ran = true;
                }
            }
            inside_.fetch_sub(1);
            if (ran) {
                idleSince = std::chrono::steady_clock::now();
                checks = 0;
                continue;
            }
        }
        if (checks % kChecksPerClockRead != 0 || std::chrono::steady_clock::now() - idleSince < kSpin) {
            std::this_thread::yield();
            continue;
        }
        sleeping_.fetch_add(1);
        if (!current_.load()) wakeups_.wait(wakeups);
        sleeping_.fetch_sub(1);
        idleSince = std::chrono::steady_clock::now();
    }
}

}  // namespace tl
