#include "platform/Notifications.h"

#include <mutex>
#include <vector>

#include "platform/Queue.h"

namespace tl {

struct NotificationCenter::Entry {
    uint64_t id;
    std::string name;
    std::shared_ptr<std::function<void(const Notification&)>> observer;
};

struct NotificationCenter::State {
    std::mutex lock;
    uint64_t nextId = 1;
    std::vector<Entry> entries;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter& NotificationCenter::shared() {
    static auto* center = new NotificationCenter;
    return *center;
}

Observation NotificationCenter::observe(const std::string& name, std::function<void(const Notification&)> observer) {
    std::lock_guard<std::mutex> guard(state_->lock);
    const uint64_t id = state_->nextId++;
    state_->entries.push_back({id, name, std::make_shared<std::function<void(const Notification&)>>(std::move(observer))});
    std::weak_ptr<State> weak = state_;
    return Observation([weak, id] {
        if (auto state = weak.lock()) {
            std::lock_guard<std::mutex> guard(state->lock);
            std::erase_if(state->entries, [id](const Entry& e) { return e.id == id; });
        }
    });
}

void NotificationCenter::post(const Notification& notification) {
    // Observers run outside the lock, so they may observe, post or drop observations themselves.
    std::vector<std::shared_ptr<std::function<void(const Notification&)>>> targets;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        for (const auto& entry : state_->entries)
            if (entry.name == notification.name) targets.push_back(entry.observer);
    }
    for (const auto& target : targets) (*target)(notification);
}

void postNotificationOnMain(const std::string& name, const void* sender, std::map<std::string, std::any> userInfo) {
    Notification notification{name, sender, std::move(userInfo)};
    if (isMainThread()) {
        NotificationCenter::shared().post(notification);
    } else {
        onMain([notification = std::move(notification)] { NotificationCenter::shared().post(notification); });
    }
}

}  // namespace tl
