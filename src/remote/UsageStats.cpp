#include "remote/UsageStats.h"

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"

namespace tl {
namespace {

Queue& usageQueue() { return Queue::named("com.quorlaudio.tonalith.usage"); }

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
}

}  // namespace

UsageStats& UsageStats::shared() {
    static auto* stats = new UsageStats;  // lives as long as the process
    return *stats;
}

bool UsageStats::sharingEnabled() {
    const auto value = Defaults::standard().value("shareUsageCounts");
    return !value || !value->is_boolean() || value->get<bool>();
}

bool UsageStats::isAcceptableKey(const std::string& key) {
    if (key.empty() || key.size() > 80) return false;
    for (char c : key)
        if (!isKeyCharacter(c)) return false;
    return true;
}

void UsageStats::count(const std::string& key) {
    if (!sharingEnabled() || !isAcceptableKey(key)) return;
    usageQueue().async([key] {
        auto& self = shared();
        auto found = self.counts_.find(key);
        if (found == self.counts_.end()) {
            if (self.counts_.size() >= maxKeys) return;
            found = self.counts_.emplace(key, 0).first;
        }
        found->second = std::min(found->second + 1, maxCount);
        self.dirty_ = true;
    });
}

std::filesystem::path UsageStats::countsFile() {
    const auto folder = testHooksEnabled() ? cachesRoot() / "QA/Tonalith" : folders::applicationSupport();
    makeFolders(folder);
    return folder / "Usage.json";
}

void UsageStats::startup() {
    usageQueue().sync([this] { load(); });
}

void UsageStats::load() {
    const auto bytes = readWholeFile(countsFile());
    if (!bytes) return;
    const auto parsed = parseJson(*bytes);
    if (!parsed || !parsed->is_object()) return;
    counts_.clear();
    if (const auto stored = parsed->find("counts"); stored != parsed->end() && stored->is_object()) {
        bool whole = true;
        for (const auto& [key, value] : stored->items()) whole = whole && value.is_number_integer();
        if (whole)
            for (const auto& [key, value] : stored->items()) counts_[key] = value.get<int64_t>();
    }
    if (const auto sent = parsed->find("lastSent"); sent != parsed->end() && sent->is_number())
        lastSent_ = sent->get<double>();
}

void UsageStats::save() {
    usageQueue().sync([this] {
        if (dirty_) saveNow();
    });
}

void UsageStats::saveNow() {
    if (!sharingEnabled()) return;
    nlohmann::json object = {{"counts", counts_}};
    if (lastSent_) object["lastSent"] = *lastSent_;
    try {
        writeFileAtomically(countsFile(), writeJson(object));
    } catch (const std::exception&) {
        // A lost save costs at most the counts since the last one; nothing to tell anyone.
    }
    dirty_ = false;
}

std::map<std::string, int64_t> UsageStats::counts() {
    return usageQueue().syncResult([this] { return counts_; });
}

}  // namespace tl
