#include "metadata/TagStore.h"

namespace tl {

TagStore& TagStore::shared() {
    static TagStore* store = new TagStore();  // never destroyed: read by queues until exit
    return *store;
}

std::vector<std::string> TagStore::tags(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = tags_.find(path);
    return found == tags_.end() ? std::vector<std::string>{} : found->second;
}

void TagStore::setTags(const std::string& path, std::vector<std::string> tags) {
    std::lock_guard guard(lock_);
    if (tags.empty()) {
        tags_.erase(path);
    } else {
        tags_[path] = std::move(tags);
    }
}

}  // namespace tl
