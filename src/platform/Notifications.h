#pragma once
// Named notifications with a payload, delivered synchronously on the posting thread to every
// observer of the name (postNotificationOnMain hops to the main thread first). An observation
// lasts as long as its token.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tl {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    std::map<std::string, std::any> userInfo;
};

// Keeps an observer registered; dropping it removes the observer.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~Observation() { reset(); }
    Observation(Observation&& other) noexcept : remove_(std::move(other.remove_)) { other.remove_ = nullptr; }
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            reset();
            remove_ = std::move(other.remove_);
            other.remove_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (remove_) remove_();
        remove_ = nullptr;
    }

private:
    std::function<void()> remove_;
};

class NotificationCenter {
public:
    static NotificationCenter& shared();

    [[nodiscard]] Observation observe(const std::string& name, std::function<void(const Notification&)> observer);
    void post(const Notification& notification);
    void post(const std::string& name) { post(Notification{name, nullptr, {}}); }

private:
    struct Entry;
    struct State;
    std::shared_ptr<State> state_;
    NotificationCenter();
};

// Posts at once when called on the main thread, otherwise asynchronously on the main queue.
void postNotificationOnMain(const std::string& name, const void* sender = nullptr,
                            std::map<std::string, std::any> userInfo = {});

}  // namespace tl
