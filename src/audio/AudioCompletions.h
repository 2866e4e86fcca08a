#pragma once
// Where player completions go from the render thread: the render thread pushes a finished event
// onto a lock-free stack and posts a semaphore; a worker thread takes the events, waits for those
// due later (data played back is due when its last frame reaches the speaker) and runs each
// handler on the serial queue "audio-completions", then frees the event with what it held
// (buffers, file streams) — all off the render thread.
#include <cstdint>
#include <functional>

namespace tl {

struct AudioCompletionEvent {
    virtual ~AudioCompletionEvent() = default;
    AudioCompletionEvent* next = nullptr;
    std::function<void()> handler;  // may be empty: the event only needs freeing
    uint64_t dueHostTime = 0;       // monotonic ns; 0 = at once
};

class AudioCompletions {
public:
    static AudioCompletions& shared();

    // Any thread, the render thread included: no lock, no allocation. Takes ownership.
    void post(AudioCompletionEvent* event);

    // Waits until every event posted before the call has been handed to "audio-completions" and
    // that queue has run it (tests, shutdown paths). Not for the render thread.
    void drain();

private:
    AudioCompletions();
    struct State;
    State* state_;
};

}  // namespace tl
