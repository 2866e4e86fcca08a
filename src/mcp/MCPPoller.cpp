#include "mcp/MCPPoller.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace tl {
namespace {
constexpr uint64_t kWakeId = 0;
}

std::shared_ptr<MCPPoller> MCPPoller::make() {
    std::shared_ptr<MCPPoller> poller(new MCPPoller);
    poller->epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    poller->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (poller->epoll_ >= 0 && poller->wake_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeId;
        ::epoll_ctl(poller->epoll_, EPOLL_CTL_ADD, poller->wake_, &event);
        // The thread holds the poller weakly: it must not keep it alive, nor be the one to free it
        // while it still runs its loop.
        poller->thread_ = std::thread([raw = poller.get()] { raw->run(); });
    }
    return poller;
}

MCPPoller::~MCPPoller() {
    shutDown();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
}

uint64_t MCPPoller::add(int fd, std::function<void()> onReady) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || epoll_ < 0) return 0;
    const uint64_t id = nextId_++;
    epoll_event event{};
    event.events = 0;  // disarmed
    event.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    watches_[id] = {fd, std::make_shared<std::function<void()>>(std::move(onReady))};
    return id;
}

bool MCPPoller::arm(uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = id;
    return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, found->second.first, &event) == 0;
}

void MCPPoller::remove(uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second.first, nullptr);
    watches_.erase(found);
}

void MCPPoller::shutDown() {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    stopped_ = true;
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }
}

void MCPPoller::run() {
    pthread_setname_np(pthread_self(), "mcp-poller");
    epoll_event events[64];
    for (;;) {
        const int count = ::epoll_wait(epoll_, events, 64, -1);
        if (count < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            const uint64_t id = events[i].data.u64;
            std::shared_ptr<std::function<void()>> onReady;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (id == kWakeId) {
                    if (stopped_) return;
                    continue;
                }
                const auto found = watches_.find(id);
                if (found != watches_.end()) onReady = found->second.second;
            }
            if (onReady) (*onReady)();
        }
    }
}

}  // namespace tl
