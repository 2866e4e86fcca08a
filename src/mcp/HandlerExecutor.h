#pragma once
// Where the endpoint's tool handlers run: the concurrent queue "com.tonalith.mcp.handlers", several
// handlers at once, each on a thread of its own for as long as it takes, never on the main thread.
#include <functional>

namespace tl {

class HandlerExecutor {
public:
    static HandlerExecutor& shared();

    // Runs the job on the handler queue; returns at once.
    void enqueue(std::function<void()> job);

private:
    HandlerExecutor() = default;
};

}  // namespace tl
