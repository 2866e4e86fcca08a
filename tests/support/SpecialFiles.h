#pragma once
// Things that can stand in a folder under a sound's name without being files (a named pipe, a
// socket, a link to a device), and a guard that turns a hang into a failure: a reader that
// waits on a pipe must fail its test, not block the whole run.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace tl::test {

inline void makeNamedPipe(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// A socket bound at the path; the socket itself is closed again, its file stays (opening it fails
// with ENXIO, as for a server that has gone away).
inline void makeSocketFile(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) throw std::runtime_error("bind failed");
}

struct GuardedOutcome {
    bool finished = false;
    std::string error;  // what() of the exception the action threw; empty when it threw none
};

// Runs the action on a thread of its own. One still running after `limit` is left behind
// (detached) and reported as unfinished, so a hang fails the test instead of blocking it; the
// action should therefore own what it uses (capture by value).
inline GuardedOutcome finishesWithin(std::chrono::seconds limit, std::function<void()> action) {
    auto result = std::make_shared<std::promise<std::string>>();
    auto future = result->get_future();
    std::thread([result, action = std::move(action)] {
        try {
            action();
            result->set_value("");
        } catch (const std::exception& e) {
            result->set_value(e.what());
        }
    }).detach();
    if (future.wait_for(limit) != std::future_status::ready) return {false, ""};
    return {true, future.get()};
}

}  // namespace tl::test
