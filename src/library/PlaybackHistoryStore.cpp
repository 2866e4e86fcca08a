#include "library/PlaybackHistoryStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "library/SessionBinStore.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/Notifications.h"

namespace tl {

namespace fs = std::filesystem;

PlaybackHistoryStore& PlaybackHistoryStore::shared() {
    static PlaybackHistoryStore* instance = new PlaybackHistoryStore(Defaults::standard());
    return *instance;
}

PlaybackHistoryStore::PlaybackHistoryStore(Defaults& defaults) : defaults_(defaults) {
    auto stored = defaults_.value(key);
    if (!stored || !stored->is_array()) return;
    for (auto& entry : *stored) {
        if (!entry.is_string()) continue;
        if (auto path = pathFromFileURLText(entry.get<std::string>())) urls_.push_back(*path);
    }
}

void PlaybackHistoryStore::record(const fs::path& file) {
    std::error_code ignored;
    fs::path played = folders::standardized(file.is_absolute() ? file : fs::absolute(file, ignored));
    if (!urls_.empty() && folders::standardized(urls_.front()) == played) return;
    std::erase_if(urls_, [&](const fs::path& url) { return folders::standardized(url) == played; });
    urls_.insert(urls_.begin(), played);
    if (urls_.size() > maxItems) urls_.resize(maxItems);
    save();
}

void PlaybackHistoryStore::clear() {
    urls_.clear();
    save();
}

void PlaybackHistoryStore::save() {
    nlohmann::json texts = nlohmann::json::array();
    for (auto& url : urls_) texts.push_back(fileURLText(url));
    defaults_.set(key, std::move(texts));
    postNotificationOnMain(didChangeNotification);
}

}  // namespace tl
