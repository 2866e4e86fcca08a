#include "library/ClassificationStore.h"

#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/Error.h"
#include "platform/NumberText.h"
#include "platform/Queue.h"

namespace tl {

namespace {

const std::string kTable = "classifications";
constexpr auto kPruneDelay = std::chrono::seconds(90);

std::string escapedField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// A backslash not followed by "\" or "t" stays as it is, so rows written before tabs were escaped
// read back unchanged unless they held one of those two pairs.
std::string unescapedField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 't')) {
            out += text[i + 1] == 't' ? '\t' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string StoredClassification::rowData() const {
    std::string text = escapedField(category);
    text += '\t';
    text += analysisNumberText(probability);
    text += '\t';
    if (secondaryCategory) text += escapedField(*secondaryCategory);
    text += '\t';
    text += analysisNumberText(secondaryProbability);
    text += '\t';
    if (primaryFrequency && std::isfinite(*primaryFrequency)) text += analysisNumberText(*primaryFrequency);
    return text;
}

std::optional<StoredClassification> StoredClassification::fromRowData(const std::string& data) {
    auto fields = rowTextFields(data);
    if (fields.size() != 5) return std::nullopt;
    auto probability = parseFiniteDouble(fields[1]);
    auto secondaryProbability = parseFiniteDouble(fields[3]);
    if (!probability || !secondaryProbability) return std::nullopt;
    StoredClassification result;
    result.category = unescapedField(fields[0]);
    result.probability = *probability;
    if (!fields[2].empty()) result.secondaryCategory = unescapedField(fields[2]);
    result.secondaryProbability = *secondaryProbability;
    result.primaryFrequency = parseFiniteDouble(fields[4]);
    return result;
}

void to_json(nlohmann::json& json, const StoredClassification& c) {
    json = nlohmann::json::object();
    json["category"] = c.category;
    json["probability"] = c.probability;
    if (c.secondaryCategory) json["secondaryCategory"] = *c.secondaryCategory;
    json["secondaryProbability"] = c.secondaryProbability;
    if (c.primaryFrequency) json["primaryFrequency"] = *c.primaryFrequency;
}

void from_json(const nlohmann::json& json, StoredClassification& c) {
    auto required = [&](const char* key) -> const nlohmann::json& {
        if (!json.is_object() || !json.contains(key)) throw Error(std::string("The classification lacks \"") + key + "\".");
        return json.at(key);
    };
    const auto& category = required("category");
    const auto& probability = required("probability");
    const auto& secondaryProbability = required("secondaryProbability");
    if (!category.is_string() || !probability.is_number() || !secondaryProbability.is_number())
        throw Error("The classification has a value of the wrong kind.");
    StoredClassification result;
    result.category = category.get<std::string>();
    result.probability = probability.get<double>();
    result.secondaryProbability = secondaryProbability.get<double>();
    if (json.contains("secondaryCategory") && !json["secondaryCategory"].is_null()) {
        if (!json["secondaryCategory"].is_string()) throw Error("The classification has a value of the wrong kind.");
        result.secondaryCategory = json["secondaryCategory"].get<std::string>();
    }
    if (json.contains("primaryFrequency") && !json["primaryFrequency"].is_null()) {
        if (!json["primaryFrequency"].is_number()) throw Error("The classification has a value of the wrong kind.");
        result.primaryFrequency = json["primaryFrequency"].get<double>();
    }
    c = std::move(result);
}

std::optional<std::vector<AnalysisDB::Row>> legacyClassificationRows(const std::string& bytes) {
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    struct Kept {
        std::string stamp;
        double stampValue;
        StoredClassification classification;
    };
    std::map<std::string, Kept> kept;
    std::vector<std::string> order;
    try {
        for (auto& [key, value] : json.items()) {
            auto classification = value.get<StoredClassification>();  // any bad value fails the whole file
            size_t bar = key.rfind('|');
            if (bar == std::string::npos) continue;
            std::string path = key.substr(0, bar), stamp = key.substr(bar + 1);
            double stampValue = parseDouble(stamp).value_or(0);
            auto existing = kept.find(path);
            if (existing == kept.end()) {
                kept.emplace(path, Kept{stamp, stampValue, classification});
                order.push_back(path);
            } else if (stampValue > existing->second.stampValue) {
                existing->second = Kept{stamp, stampValue, classification};
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<AnalysisDB::Row> rows;
    for (auto& path : order) {
        const auto& entry = kept.at(path);
        rows.push_back(AnalysisDB::Row{path, entry.stamp, entry.classification.rowData()});
    }
    return rows;
}

ClassificationStore& ClassificationStore::shared() {
    static ClassificationStore* instance =
        new ClassificationStore(AnalysisDB::shared(), Queue::named("classification-store"));
    return *instance;
}

ClassificationStore::ClassificationStore(AnalysisDB& db, Queue& queue) : db_(db), queue_(queue) {}

ClassificationStore::~ClassificationStore() {
    if (pruneTimer_) pruneTimer_->cancel();
}

void ClassificationStore::prepare() {
    if (prepared_) return;
    prepared_ = true;
    db_.migrate(kTable, db_.file().parent_path() / "Classifications.json", legacyClassificationRows);
    pruneTimer_ = Queue::named("classification-prune").after(kPruneDelay, [this] { pruneMissingFiles(); });
}

void ClassificationStore::record(const std::string& path, const StoredClassification& classification) {
    queue_.async([this, path, classification] {
        prepare();
        std::string stamp = analysisMtime(path);
        db_.put(kTable, AnalysisDB::Row{path, stamp, classification.rowData()});
        memo_.remember(path, {stamp, classification});
    });
}

std::optional<StoredClassification> ClassificationStore::lookup(const std::string& path) {
    return queue_.syncResult([&]() -> std::optional<StoredClassification> {
        prepare();
        std::optional<AnalysisMemo<StoredClassification>::Entry> entry;
        if (auto* found = memo_.find(path)) {
            entry = *found;
        } else if (auto row = db_.row(kTable, path)) {
            if (auto classification = StoredClassification::fromRowData(row->data)) {
                entry = {row->mtime, *classification};
                memo_.remember(path, *entry);
            }
        }
        if (!entry || !analysisIsCurrent(entry->mtime, analysisMtime(path))) return std::nullopt;
        return entry->value;
    });
}

void ClassificationStore::forget(const std::string& path) {
    queue_.async([this, path] {
        prepare();
        memo_.erase(path);
        db_.drop(kTable, path);
    });
}

void ClassificationStore::move(const std::string& from, const std::string& to) {
    if (from == to) return;
    queue_.sync([&] {
        prepare();
        db_.moveRow(kTable, from, to);
        memo_.move(from, to);
    });
}

int64_t ClassificationStore::count() {
    return queue_.syncResult([&] {
        prepare();
        return db_.count(kTable);
    });
}

std::unordered_set<std::string> ClassificationStore::classifiedPaths() {
    return queue_.syncResult([&] {
        prepare();
        auto paths = db_.paths(kTable);
        std::unordered_set<std::string> set;
        set.reserve(paths.size());  // one allocation of the buckets instead of a rehash per doubling
        set.insert(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
        return set;
    });
}

std::vector<std::pair<std::string, StoredClassification>> ClassificationStore::all() {
    return queue_.syncResult([&] {
        prepare();
        std::vector<std::pair<std::string, StoredClassification>> result;
        for (auto& row : db_.allRows(kTable)) {
            if (auto classification = StoredClassification::fromRowData(row.data))
                result.emplace_back(row.path, std::move(*classification));
        }
        return result;
    });
}

void ClassificationStore::pruneMissingFiles() { db_.relinkMovedFiles(kTable); }

size_t ClassificationStore::memoCountForTesting() {
    return queue_.syncResult([&] { return memo_.size(); });
}

}  // namespace tl
