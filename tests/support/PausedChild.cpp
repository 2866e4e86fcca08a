#include "support/PausedChild.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tl::test {

PausedChild::PausedChild(const std::function<void(const Pause& pause)>& work) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test process that dies without killing its children takes them with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::close(fds[0]);
        const int ready = fds[1];
        try {
            work([ready] {
                const char byte = 1;
                (void)!::write(ready, &byte, 1);
                for (;;) ::pause();
            });
        } catch (...) {
        }
        ::_exit(1);  // ended without pausing: the parent reads end of file
    }
    ::close(fds[1]);
    char byte = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    if (n != 1) {
        kill();
        throw std::runtime_error("the child ended before it paused");
    }
}

PausedChild::~PausedChild() { kill(); }

void PausedChild::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace tl::test
