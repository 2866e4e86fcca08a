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

}  // namespace

std::shared_ptr<MCPPoller> MCPPoller::make() {
    std::shared_ptr<MCPPoller> poller(new MCPPoller);
    // Half the cores, within reason: each thread takes requests through to their replies.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
    for (size_t i = 0; i < threads; ++i) {
        auto loop = std::make_unique<Loop>();
        loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
        loop->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (loop->epoll < 0 || loop->wake < 0) {
            if (loop->epoll >= 0) ::close(loop->epoll);
            if (loop->wake >= 0) ::close(loop->wake);
            break;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeId;
        ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, loop->wake, &event);
        // The thread holds its loop, not the poller: it must not keep the poller alive, nor be
        // the one to free it while it still runs.
        loop->thread = std::thread([raw = loop.get()] { run(*raw); });
        poller->loops_.push_back(std::move(loop));
    }
    return poller;
}

MCPPoller::~MCPPoller() {
    shutDown();
    for (auto& loop : loops_) {
        if (loop->thread.joinable()) {
            if (loop->thread.get_id() == std::this_thread::get_id()) {
                // Freed from this loop's own callback: the loop is left to its thread, which ends
                // when the callback returns (its two descriptors stay open until the process ends).
                loop->thread.detach();
                (void)loop.release();
                continue;
            }
            loop->thread.join();
        }
        ::close(loop->epoll);
        ::close(loop->wake);
    }
}

uint64_t MCPPoller::add(int fd, std::function<void(uint32_t)> onReady) {
    if (loops_.empty()) return 0;
    uint64_t id;
    {
        std::lock_guard<std::mutex> guard(idLock_);
        id = nextId_++;
    }
    Loop& loop = loopOf(id);
    std::lock_guard<std::mutex> guard(loop.lock);
    if (loop.stopped) return 0;
    epoll_event event{};
    event.events = 0;  // disarmed
    event.data.u64 = id;
    if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    loop.watches[id] = {fd, 0, std::make_shared<std::function<void(uint32_t)>>(std::move(onReady))};
    return id;
}

bool MCPPoller::modify(Loop& loop, const Watch& watch, uint64_t id) {
    epoll_event event{};
    event.events = EPOLLONESHOT;
    if (watch.armed & kReadable) event.events |= EPOLLIN | EPOLLRDHUP;
    if (watch.armed & kWritable) event.events |= EPOLLOUT;
    event.data.u64 = id;
    return ::epoll_ctl(loop.epoll, EPOLL_CTL_MOD, watch.fd, &event) == 0;
}

bool MCPPoller::arm(uint64_t id, uint32_t readiness) {
    if (loops_.empty() || id == kWakeId) return false;
    Loop& loop = loopOf(id);
    std::lock_guard<std::mutex> guard(loop.lock);
    const auto found = loop.watches.find(id);
    if (found == loop.watches.end()) return false;
    found->second.armed |= readiness;
    return modify(loop, found->second, id);
}

void MCPPoller::remove(uint64_t id) {
    if (loops_.empty() || id == kWakeId) return;
    Loop& loop = loopOf(id);
    std::lock_guard<std::mutex> guard(loop.lock);
    const auto found = loop.watches.find(id);
    if (found == loop.watches.end()) return;
    ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, found->second.fd, nullptr);
    loop.watches.erase(found);
}

void MCPPoller::shutDown() {
    for (auto& loop : loops_) {
        std::lock_guard<std::mutex> guard(loop->lock);
        if (loop->stopped) continue;
        loop->stopped = true;
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(loop->wake, &one, sizeof one);
    }
}

void MCPPoller::run(Loop& loop) {
    pthread_setname_np(pthread_self(), "mcp-poller");
    epoll_event events[64];
    for (;;) {
        const int count = ::epoll_wait(loop.epoll, events, 64, -1);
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
                std::lock_guard<std::mutex> guard(loop.lock);
                if (id == kWakeId) {
                    if (loop.stopped) return;
                    continue;
                }
                const auto found = loop.watches.find(id);
                if (found == loop.watches.end()) continue;
                Watch& watch = found->second;
                const bool failed = happened & (EPOLLERR | EPOLLHUP);
                if ((watch.armed & kReadable) && (failed || (happened & (EPOLLIN | EPOLLRDHUP)))) came |= kReadable;
                if ((watch.armed & kWritable) && (failed || (happened & EPOLLOUT))) came |= kWritable;
                watch.armed &= ~came;
                // One-shot disarmed the whole socket: the kind that did not come is waited for again.
                if (watch.armed) modify(loop, watch, id);
                onReady = watch.onReady;
            }
            if (onReady && came) (*onReady)(came);
        }
    }
}

}  // namespace tl
