#pragma once
// A forked child process stopped in the middle of some work, for tests of what an interrupted
// run leaves behind and of what a live one keeps. The child runs `work`, which calls the `pause`
// it is handed where the work is to stop: from there the child waits until it is killed. The
// constructor returns once the child has paused; kill() ends it with SIGKILL, as a crash or a
// killed run would, and the destructor kills it if the test has not.
#include <sys/types.h>

#include <functional>

namespace tl::test {

class PausedChild {
public:
    using Pause = std::function<void()>;
    // Throws std::runtime_error when the child ends without pausing.
    explicit PausedChild(const std::function<void(const Pause& pause)>& work);
    ~PausedChild();
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    pid_t pid() const { return pid_; }
    void kill();

private:
    pid_t pid_ = -1;
};

}  // namespace tl::test
