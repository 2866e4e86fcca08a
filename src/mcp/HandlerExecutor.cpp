#include "mcp/HandlerExecutor.h"

#include "mcp/ConcurrentQueue.h"

namespace tl {
namespace {

// Enough threads for many slow tools at once; a call beyond it waits for a free thread.
constexpr size_t kMaxHandlerThreads = 64;

}  // namespace

HandlerExecutor& HandlerExecutor::shared() {
    static auto* executor = new HandlerExecutor;  // lives as long as the process
    return *executor;
}

void HandlerExecutor::enqueue(std::function<void()> job) {
    ConcurrentQueue::named("com.tonalith.mcp.handlers", kMaxHandlerThreads).async(std::move(job));
}

}  // namespace tl
