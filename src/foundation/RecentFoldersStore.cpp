#include "foundation/RecentFoldersStore.h"

#include <algorithm>

#include "platform/Defaults.h"
#include "platform/Notifications.h"

namespace tl {

RecentFoldersStore& RecentFoldersStore::shared() {
    static RecentFoldersStore store(Defaults::standard());
    return store;
}

RecentFoldersStore::RecentFoldersStore(Defaults& defaults) : defaults_(defaults) { load(); }

QUrl RecentFoldersStore::standardized(const QUrl& folder) {
    if (!folder.isLocalFile()) return folder;
    return folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

void RecentFoldersStore::load() {
    folders.clear();
    const auto stored = defaults_.value(defaultsKey);
    if (!stored || !stored->is_array()) return;
    if (!std::all_of(stored->begin(), stored->end(), [](const auto& entry) { return entry.is_string(); })) return;
    for (const auto& entry : *stored) {
        const QUrl url(QString::fromStdString(entry.template get<std::string>()), QUrl::StrictMode);
        // A URL has a scheme; a bare word or a broken text is no folder address.
        if (url.isValid() && !url.scheme().isEmpty()) folders.push_back(url);
    }
}

void RecentFoldersStore::record(const QUrl& folder) {
    const QUrl entry = standardized(folder);
    if (!folders.empty() && standardized(folders.front()) == entry) return;
    std::erase_if(folders, [&](const QUrl& listed) { return standardized(listed) == entry; });
    folders.insert(folders.begin(), entry);
    if (folders.size() > maxItems) folders.resize(maxItems);
    save();
}

void RecentFoldersStore::save() {
    nlohmann::json texts = nlohmann::json::array();
    for (const QUrl& folder : folders) texts.push_back(folder.toString(QUrl::FullyEncoded).toStdString());
    defaults_.set(defaultsKey, std::move(texts));
    NotificationCenter::shared().post(didUpdateNotification);
}

}  // namespace tl
