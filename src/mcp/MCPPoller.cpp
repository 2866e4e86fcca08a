#include "mcp/MCPPoller.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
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
        // The threads hold the poller weakly: they must not keep it alive, nor be the one to free
        // it while they still run their loop. Half the cores, within reason: each takes requests
        // through to their replies.
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
        for (size_t i = 0; i < threads; ++i) poller->threads_.emplace_back([raw = poller.get()] { raw->run(); });
    }
    return poller;
}

MCPPoller::~MCPPoller() {
    shutDown();
    for (auto& thread : threads_) {
        if (!thread.joinable()) continue;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
}

uint64_t MCPPoller::add(int fd, std::function<void(uint32_t)> onReady) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || epoll_ < 0) return 0;
    const uint64_t id = nextId_++;
    epoll_event event{};
    event.events = 0;  // disarmed
    event.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    watches_[id] = {fd, 0, std::make_shared<std::function<void(uint32_t)>>(std::move(onReady))};
    return id;
}

bool MCPPoller::modify(const Watch& watch, uint64_t id) {
    epoll_event event{};
    event.events = EPOLLONESHOT;
    if (watch.armed & kReadable) event.events |= EPOLLIN | EPOLLRDHUP;
    if (watch.armed & kWritable) event.events |= EPOLLOUT;
    event.data.u64 = id;
    return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, watch.fd, &event) == 0;
}

bool MCPPoller::arm(uint64_t id, uint32_t readiness) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return false;
    found->second.armed |= readiness;
    return modify(found->second, id);
}

void MCPPoller::remove(uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second.fd, nullptr);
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
            const uint32_t happened = events[i].events;
            std::shared_ptr<std::function<void(uint32_t)>> onReady;
            uint32_t came = 0;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (id == kWakeId) {
                    if (stopped_) return;
                    continue;
                }
                const auto found = watches_.find(id);
                if (found == watches_.end()) continue;
                Watch& watch = found->second;
                const bool failed = happened & (EPOLLERR | EPOLLHUP);
                if ((watch.armed & kReadable) && (failed || (happened & (EPOLLIN | EPOLLRDHUP)))) came |= kReadable;
                if ((watch.armed & kWritable) && (failed || (happened & EPOLLOUT))) came |= kWritable;
                watch.armed &= ~came;
                // One-shot disarmed the whole socket: the kind that did not come is waited for again.
                if (watch.armed) modify(watch, id);
                onReady = watch.onReady;
            }
            if (onReady && came) (*onReady)(came);
        }
    }
}

}  // namespace tl
