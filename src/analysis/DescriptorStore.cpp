#include "analysis/DescriptorStore.h"

#include <map>
#include <nlohmann/json.hpp>

#include "platform/NumberText.h"
#include "platform/Queue.h"

namespace tl {

namespace {

const std::string kTable = "descriptors";
constexpr auto kRelinkDelay = std::chrono::seconds(90);

}  // namespace

std::optional<std::vector<AnalysisDB::Row>> decodeLegacyDescriptors(const std::string& bytes) {
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    struct Kept {
        std::string mtime;
        double seconds;
        AudioDescriptors descriptors;
    };
    std::map<std::string, Kept> kept;
    try {
        for (auto& [name, value] : json.items()) {
            auto descriptors = value.get<AudioDescriptors>();  // any bad value fails the whole file
            size_t bar = name.rfind('|');
            if (bar == std::string::npos) continue;
            std::string path = name.substr(0, bar), mtime = name.substr(bar + 1);
            double seconds = parseDouble(mtime).value_or(0);
            auto existing = kept.find(path);
            if (existing == kept.end()) kept.emplace(path, Kept{mtime, seconds, descriptors});
            else if (seconds > existing->second.seconds) existing->second = Kept{mtime, seconds, descriptors};
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<AnalysisDB::Row> rows;
    rows.reserve(kept.size());
    for (auto& [path, entry] : kept) rows.push_back(AnalysisDB::Row{path, entry.mtime, entry.descriptors.rowText()});
    return rows;
}

DescriptorStore& DescriptorStore::shared() {
    static DescriptorStore* instance = new DescriptorStore(AnalysisDB::shared(), Queue::named("descriptor-store"));
    return *instance;
}

DescriptorStore::DescriptorStore(AnalysisDB& db, Queue& queue) : db_(db), queue_(queue) {}

DescriptorStore::~DescriptorStore() {
    queue_.sync([this] {
        if (relinkTimer_) relinkTimer_->cancel();
    });
}

void DescriptorStore::prepare() {
    if (prepared_) return;
    prepared_ = true;
    db_.migrate(kTable, db_.file().parent_path() / "Descriptors.json", decodeLegacyDescriptors);
    // The relink pass never touches the memo: an old path's entry stays and reads as stale.
    relinkTimer_ = Queue::named("analysis-relink").after(kRelinkDelay, [db = &db_] { db->relinkMovedFiles(kTable); });
}

std::optional<DescriptorStore::Memo::Entry> DescriptorStore::lookup(const std::string& path) {
    if (auto* found = memo_.find(path)) return *found;
    auto row = db_.row(kTable, path);
    if (!row) return std::nullopt;
    auto descriptors = AudioDescriptors::fromRowText(row->data);
    if (!descriptors) return std::nullopt;
    Memo::Entry entry{row->mtime, *descriptors};
    memo_.remember(path, entry);
    return entry;
}

void DescriptorStore::store(const AudioDescriptors& descriptors, const std::string& path,
                            std::optional<std::string> measuredStamp) {
    queue_.async([this, descriptors, path, measuredStamp = std::move(measuredStamp)] {
        prepare();
        std::string mtime = measuredStamp ? *measuredStamp : analysisMtime(path);
        db_.put(kTable, AnalysisDB::Row{path, mtime, descriptors.rowText()});
        memo_.remember(path, Memo::Entry{mtime, descriptors});
    });
}

std::optional<AudioDescriptors> DescriptorStore::descriptors(const std::string& path) {
    return queue_.syncResult([&]() -> std::optional<AudioDescriptors> {
        prepare();
        auto entry = lookup(path);
        if (!entry || !analysisIsCurrent(entry->mtime, analysisMtime(path))) return std::nullopt;
        return entry->value;
    });
}

void DescriptorStore::rename(const std::string& from, const std::string& to) {
    if (from == to) return;
    queue_.sync([&] {
        prepare();
        db_.moveRow(kTable, from, to);
        memo_.move(from, to);
    });
}

size_t DescriptorStore::memoCountForTesting() {
    return queue_.syncResult([&] { return memo_.size(); });
}

}  // namespace tl
