#include "library/BackgroundTask.h"

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace tl {

void startUtilityTask(std::function<void()> work) {
    std::thread([work = std::move(work)] {
        // Linux applies a nice value to the calling thread alone when given its thread id; a
        // refusal leaves the thread at normal priority, which only costs responsiveness.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        work();
    }).detach();
}

}  // namespace tl
