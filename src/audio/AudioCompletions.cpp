#include "audio/AudioCompletions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/LockFreeQueue.h"
#include "platform/HostClock.h"
#include "platform/Queue.h"

namespace tl {

struct AudioCompletions::State {
    IntrusiveStack<AudioCompletionEvent> posted;
    WakeSignal wake;
    std::thread worker;
    // Counts for drain(): events posted and events finished.
    std::atomic<uint64_t> postedCount{0};
    std::mutex doneLock;
    std::condition_variable doneChanged;
    uint64_t doneCount = 0;

    void run() {
        std::vector<AudioCompletionEvent*> waiting;  // due later, earliest first
        while (true) {
            auto timeout = std::chrono::milliseconds(100);
            if (!waiting.empty()) {
                const uint64_t now = hostTimeNanos();
                const uint64_t due = waiting.front()->dueHostTime;
                timeout = std::chrono::milliseconds(due > now ? std::max<uint64_t>((due - now) / 1000000, 1) : 0);
            }
            if (timeout.count() > 0) wake.waitFor(timeout);
            for (AudioCompletionEvent* event = posted.takeAll(); event;) {
                AudioCompletionEvent* next = event->next;
                const auto at = std::upper_bound(waiting.begin(), waiting.end(), event, [](auto* a, auto* b) {
                    return a->dueHostTime < b->dueHostTime;
                });
                waiting.insert(at, event);
                event = next;
            }
            const uint64_t now = hostTimeNanos();
            size_t ready = 0;
            while (ready < waiting.size() && waiting[ready]->dueHostTime <= now) ++ready;
            for (size_t i = 0; i < ready; ++i) finish(waiting[i]);
            waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(ready));
        }
    }

    void finish(AudioCompletionEvent* event) {
        std::function<void()> handler = std::move(event->handler);
        delete event;
        Queue::named("audio-completions").async([this, handler = std::move(handler)] {
            if (handler) handler();
            std::lock_guard<std::mutex> guard(doneLock);
            ++doneCount;
            doneChanged.notify_all();
        });
    }
};

AudioCompletions& AudioCompletions::shared() {
    // Never destroyed: render threads of engines owned by statics may post while the process ends.
    static auto* completions = new AudioCompletions;
    return *completions;
}

AudioCompletions::AudioCompletions() : state_(new State) {
    state_->worker = std::thread([state = state_] { state->run(); });
    state_->worker.detach();
}

void AudioCompletions::post(AudioCompletionEvent* event) {
    state_->postedCount.fetch_add(1, std::memory_order_relaxed);
    state_->posted.push(event);
    state_->wake.notify();
}

void AudioCompletions::drain() {
    const uint64_t target = state_->postedCount.load();
    state_->wake.notify();
    std::unique_lock<std::mutex> guard(state_->doneLock);
    state_->doneChanged.wait_for(guard, std::chrono::seconds(10), [&] { return state_->doneCount >= target; });
}

}  // namespace tl
