#include "library/ClassificationStore.h"

#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "foundation/ProgramFolders.h"
#include "platform/Error.h"
#include "platform/NumberText.h"
#include "platform/Queue.h"

namespace tl {

namespace fs = std::filesystem;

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

// Invalid UTF-8 sequences become U+FFFD, as a lenient decoder gives them.
std::string validUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = length > 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && length == 2) ok = c >= 0xC2;
        if (ok && length == 3) {
            unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (ok && length == 4) {
            unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (ok) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::optional<double> finiteNumber(const std::string& text) {
    auto value = parseDouble(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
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
    std::string text = validUtf8(data);
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 5) return std::nullopt;
    auto probability = finiteNumber(fields[1]);
    auto secondaryProbability = finiteNumber(fields[3]);
    if (!probability || !secondaryProbability) return std::nullopt;
    StoredClassification result;
    result.category = unescapedField(fields[0]);
    result.probability = *probability;
    if (!fields[2].empty()) result.secondaryCategory = unescapedField(fields[2]);
    result.secondaryProbability = *secondaryProbability;
    result.primaryFrequency = finiteNumber(fields[4]);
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
    fs::path legacy = AnalysisDB::defaultURL().parent_path() / "Classifications.json";
    db_.importLegacy(kTable, legacy, legacyClassificationRows);
    pruneTimer_ = Queue::named("classification-prune").after(kPruneDelay, [this] { pruneMissingFiles(); });
}

void ClassificationStore::memoize(const std::string& path, MemoEntry entry) {
    if (memo_.size() >= kMemoLimit) memo_.clear();
    memo_[path] = std::move(entry);
}

void ClassificationStore::record(const std::string& path, const StoredClassification& classification) {
    queue_.async([this, path, classification] {
        prepare();
        std::string stamp = analysisMtime(path);
        std::string data = classification.rowData();
        db_.queue().async([this, path, stamp, data] { db_.put(kTable, path, stamp, data); });
        memoize(path, MemoEntry{stamp, classification});
    });
}

std::optional<StoredClassification> ClassificationStore::lookup(const std::string& path) {
    return queue_.syncResult([&]() -> std::optional<StoredClassification> {
        prepare();
        std::optional<MemoEntry> entry;
        if (auto found = memo_.find(path); found != memo_.end()) {
            entry = found->second;
        } else if (auto row = db_.row(kTable, path)) {
            if (auto classification = StoredClassification::fromRowData(row->data)) {
                entry = MemoEntry{row->mtime, *classification};
                memoize(path, *entry);
            }
        }
        if (!entry || entry->mtime != analysisMtime(path)) return std::nullopt;
        return entry->classification;
    });
}

void ClassificationStore::forget(const std::string& path) {
    queue_.async([this, path] {
        prepare();
        memo_.erase(path);
        db_.remove(kTable, path);
    });
}

void ClassificationStore::move(const std::string& from, const std::string& to) {
    if (from == to) return;
    queue_.sync([&] {
        prepare();
        if (auto row = db_.row(kTable, from)) {
            // Waited for, so a lookup right after the move cannot find the old path's row still
            // in place and remember it again.
            db_.queue().sync([&] {
                db_.put(kTable, to, row->mtime, row->data);
                db_.remove(kTable, from);
            });
        }
        auto old = memo_.find(from);
        if (old != memo_.end()) {
            MemoEntry entry = old->second;
            memo_.erase(old);
            memo_[to] = std::move(entry);
        } else {
            memo_.erase(to);
        }
    });
}

int64_t ClassificationStore::count() {
    return queue_.syncResult([&] {
        prepare();
        return db_.queue().syncResult([&] { return db_.count(kTable); });
    });
}

std::unordered_set<std::string> ClassificationStore::classifiedPaths() {
    return queue_.syncResult([&] {
        prepare();
        auto paths = db_.queue().syncResult([&] { return db_.paths(kTable); });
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
        for (auto& row : db_.rows(kTable)) {
            if (auto classification = StoredClassification::fromRowData(row.data))
                result.emplace_back(row.path, std::move(*classification));
        }
        return result;
    });
}

void ClassificationStore::pruneMissingFiles() {
    auto paths = db_.queue().syncResult([&] { return db_.paths(kTable); });
    std::vector<std::string> missing;
    for (auto& path : paths) {
        // Files on a drive that is not connected, or whose whole folder is gone, keep their rows.
        if (!isOnMountedVolume(path)) continue;
        std::error_code error;
        if (fs::exists(fs::symlink_status(path, error))) continue;
        if (!fs::is_directory(fs::path(path).parent_path(), error)) continue;
        missing.push_back(path);
    }
    if (missing.empty()) return;
    std::set<std::string> known(paths.begin(), paths.end());
    auto moves = db_.findMovedFiles(kTable, missing, known);
    db_.queue().async([this, missing, moves] { db_.applyMoves(missing, moves, kTable); });
}

size_t ClassificationStore::memoCountForTesting() {
    return queue_.syncResult([&] { return memo_.size(); });
}

}  // namespace tl
