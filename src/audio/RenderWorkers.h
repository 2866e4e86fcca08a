#pragma once
// The threads that share out an offline render: independent branches of a graph (the inputs of
// a mixer that feed nothing else) render on them at once, block by block, while the engine's
// calling thread waits for them and renders a share itself. One pool for the process, made on
// first use and never destroyed; one render uses it at a time, and a render that finds it busy
// renders on its own thread.
//
// A named queue is not the tool here: a render hands out work every block (some hundred times a
// second of audio), so a hand-off must cost microseconds and allocate nothing. The threads
// therefore spin a little while after each job before they sleep, and a job is a function
// pointer, a context and a count. Never used by live renders: a device's render thread must not
// wait for other threads.
#include <atomic>
#include <cstdint>

namespace tl {

class RenderWorkers {
public:
    // Runs task(context, i) once for every i in [0, count).
    using Task = void (*)(void* context, uint32_t index);

    static RenderWorkers& shared();

    // Threads in the pool, the calling thread not counted: one per core but one.
    uint32_t threadCount() const { return threadCount_; }

    // Runs every task on the calling thread and at most `threads` - 1 pool threads, and returns
    // once all have run. Pool threads run with the caller's floating-point mode (denormals), so
    // where a task runs never changes what it computes. Not reentrant: a task must not call it.
    void run(Task task, void* context, uint32_t count, uint32_t threads);

    // True on a pool thread.
    static bool onWorkerThread();

private:
    struct Job;
    RenderWorkers();
    void work(uint32_t index);
    static void runTasks(Job& job, uint32_t part);

    uint32_t threadCount_ = 0;
    std::atomic<bool> busy_{false};
    std::atomic<Job*> current_{nullptr};
    std::atomic<uint32_t> inside_{0};    // pool threads looking at current_
    std::atomic<uint32_t> sleeping_{0};
    std::atomic<uint32_t> wakeups_{0};   // bumped for every job; sleepers wait on it
    uint64_t generation_ = 0;            // jobs handed out (the caller's side)
};

}  // namespace tl
