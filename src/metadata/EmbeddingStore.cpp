#include "metadata/EmbeddingStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ml/CLAPClassifier.h"
#include "ml/ModelCategories.h"
#include "platform/Queue.h"

namespace tl {

namespace {

using nlohmann::json;

constexpr auto kRelinkDelay = std::chrono::seconds(90);
const char* const kClassic = "classic";

bool isClapEngine(const std::string& engine) { return engine.rfind("clap", 0) == 0; }

// "+12", "-3", "7": an optional sign and digits only, within range.
std::optional<int64_t> indexFromName(const std::string& name) {
    size_t start = !name.empty() && (name[0] == '+' || name[0] == '-') ? 1 : 0;
    if (start == name.size()) return std::nullopt;
    if (!std::all_of(name.begin() + long(start), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    const char* first = name.data() + (name[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(first, name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

bool isObjectOfNumbers(const json& value) {
    return value.is_object() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_number(); });
}

}  // namespace

double sparseCosineSimilarity(const SoundVector& a, const SoundVector& b) {
    // Both maps are ordered by index: one walk through each finds the common indices.
    double normA = 0, normB = 0, dot = 0;
    auto other = b.begin();
    for (const auto& [index, weight] : a) {
        normA += weight * weight;
        while (other != b.end() && other->first < index) {
            normB += other->second * other->second;
            ++other;
        }
        if (other != b.end() && other->first == index) {
            dot += weight * other->second;
            normB += other->second * other->second;
            ++other;
        }
    }
    for (; other != b.end(); ++other) normB += other->second * other->second;
    if (normA > 0 && normB > 0) return dot / (std::sqrt(normB) * std::sqrt(normA));
    return 0;
}

SoundVector soundVectorFromScores(const CategoryScores& scores, const std::vector<std::string>& sortedLabels) {
    std::vector<std::pair<std::string, double>> ranked(scores.begin(), scores.end());
    const size_t taken = std::min(ranked.size(), EmbeddingStore::kMostLabels);
    std::partial_sort(ranked.begin(), ranked.begin() + long(taken), ranked.end(),
                      [](const auto& x, const auto& y) { return x.second > y.second; });
    SoundVector vector;
    for (size_t i = 0; i < taken; ++i) {
        auto found = std::lower_bound(sortedLabels.begin(), sortedLabels.end(), ranked[i].first);
        if (found == sortedLabels.end() || *found != ranked[i].first) continue;
        vector[int64_t(found - sortedLabels.begin())] = std::sqrt(ranked[i].second);
    }
    return vector;
}

std::string encodeEmbeddingRow(const std::string& engine, const SoundVector& vector) {
    json weights = json::object();
    for (const auto& [index, weight] : vector) weights[std::to_string(index)] = std::round(weight * 10000) / 10000;
    // Throws on an engine text that is not UTF-8; the caller stores nothing then.
    return json{{"e", engine}, {"v", std::move(weights)}}.dump();
}

std::optional<EmbeddingEntry> decodeEmbeddingRow(const std::string& data) {
    const json object = json::parse(data, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto weights = object.find("v");
    if (weights == object.end() || !isObjectOfNumbers(*weights)) return std::nullopt;
    EmbeddingEntry entry;
    const auto engine = object.find("e");
    entry.engine = engine != object.end() && engine->is_string() ? engine->get<std::string>() : kClassic;
    for (const auto& [name, weight] : weights->items()) {
        if (auto index = indexFromName(name)) entry.vector[*index] = weight.get<double>();
    }
    return entry;
}

std::optional<std::vector<AnalysisDB::Row>> decodeLegacyEmbeddings(const std::string& bytes) {
    const json file = json::parse(bytes, nullptr, false);
    if (file.is_discarded() || !file.is_object()) return std::nullopt;
    std::vector<AnalysisDB::Row> rows;
    for (const auto& [path, value] : file.items()) {
        if (!value.is_object()) return std::nullopt;
        const auto mtime = value.find("m");
        const auto weights = value.find("v");
        if (mtime == value.end() || !mtime->is_string() || weights == value.end() || !isObjectOfNumbers(*weights))
            continue;
        const auto engine = value.find("e");
        const std::string engineText = engine != value.end() && engine->is_string() ? engine->get<std::string>() : kClassic;
        rows.push_back(AnalysisDB::Row{path, mtime->get<std::string>(), json{{"e", engineText}, {"v", *weights}}.dump()});
    }
    return rows;
}

EmbeddingStore& EmbeddingStore::shared() {
    static EmbeddingStore* instance = new EmbeddingStore(AnalysisDB::shared(), Queue::named("embedding-store"), [] {
        return modelCategoryLabels().value_or(std::vector<std::string>{});
    });
    return *instance;
}

std::string EmbeddingStore::currentEngineID() {
    CLAPClassifier& clap = CLAPClassifier::shared();
    if (!clap.isAvailable()) return kClassic;
    return "clap@" + clap.modelID();
}

EmbeddingStore::EmbeddingStore(AnalysisDB& db, Queue& queue, LabelSource labels)
    : db_(db), queue_(queue), labelSource_(std::move(labels)) {}

EmbeddingStore::~EmbeddingStore() {
    queue_.sync([this] {
        if (relinkTimer_) relinkTimer_->cancel();
    });
}

void EmbeddingStore::prepare() {
    if (prepared_) return;
    prepared_ = true;
    db_.migrate(kTable, db_.file().parent_path() / "Embeddings.json", decodeLegacyEmbeddings);
    // The relink pass works on the table only: a memo entry of a vanished path stays and reads as
    // stale.
    relinkTimer_ = Queue::named("analysis-relink").after(kRelinkDelay, [db = &db_] { db->relinkMovedFiles(kTable); });
}

const std::vector<std::string>& EmbeddingStore::labels() {
    if (!labels_) {
        labels_ = labelSource_ ? labelSource_() : std::vector<std::string>{};
        std::sort(labels_->begin(), labels_->end());  // byte order of UTF-8 is code point order
    }
    return *labels_;
}

std::optional<EmbeddingStore::Memo::Entry> EmbeddingStore::lookup(const std::string& path) {
    if (const auto* found = memo_.find(path)) return *found;
    const auto row = db_.row(kTable, path);
    if (!row) return std::nullopt;
    auto entry = decodeEmbeddingRow(row->data);
    if (!entry) return std::nullopt;
    Memo::Entry kept{row->mtime, std::move(*entry)};
    memo_.remember(path, kept);
    return kept;
}

void EmbeddingStore::put(const std::string& path, const std::string& engine, const CategoryScores& scores) {
    queue_.async([this, path, engine, scores] {
        prepare();
        const std::string mtime = analysisMtime(path);
        if (engine == kClassic) {
            const auto current = lookup(path);
            if (current && isClapEngine(current->value.engine) && analysisIsCurrent(current->mtime, mtime)) return;
        }
        SoundVector vector = soundVectorFromScores(scores, labels());
        std::string data;
        try {
            data = encodeEmbeddingRow(engine, vector);
        } catch (const std::exception&) {
            return;
        }
        db_.put(kTable, AnalysisDB::Row{path, mtime, std::move(data)});
        // The memo keeps the unrounded weights for the rest of the run.
        memo_.remember(path, Memo::Entry{mtime, EmbeddingEntry{engine, std::move(vector)}});
    });
}

std::optional<SoundVector> EmbeddingStore::vector(const std::string& path, const std::string& engine) {
    return queue_.syncResult([&]() -> std::optional<SoundVector> {
        prepare();
        auto entry = lookup(path);
        if (!entry || entry->value.engine != engine || !analysisIsCurrent(entry->mtime, analysisMtime(path)))
            return std::nullopt;
        return std::move(entry->value.vector);
    });
}

std::vector<std::optional<SoundVector>> EmbeddingStore::vectors(const std::vector<std::string>& paths,
                                                                const std::string& engine) {
    return queue_.syncResult([&] {
        prepare();
        std::vector<std::optional<Memo::Entry>> entries(paths.size());
        std::vector<std::string> unread;
        std::vector<size_t> unreadAt;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (const auto* found = memo_.find(paths[i])) entries[i] = *found;
            else unread.push_back(paths[i]), unreadAt.push_back(i);
        }
        auto rows = db_.rows(kTable, unread);
        for (size_t k = 0; k < rows.size(); ++k) {
            if (!rows[k]) continue;
            auto entry = decodeEmbeddingRow(rows[k]->data);
            if (!entry) continue;
            Memo::Entry kept{rows[k]->mtime, std::move(*entry)};
            memo_.remember(unread[k], kept);
            entries[unreadAt[k]] = std::move(kept);
        }
        std::vector<std::optional<SoundVector>> vectors(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            auto& entry = entries[i];
            if (entry && entry->value.engine == engine && analysisIsCurrent(entry->mtime, analysisMtime(paths[i])))
                vectors[i] = std::move(entry->value.vector);
        }
        return vectors;
    });
}

std::optional<EmbeddingEntry> EmbeddingStore::freshEntry(const std::string& path) {
    return queue_.syncResult([&]() -> std::optional<EmbeddingEntry> {
        prepare();
        auto entry = lookup(path);
        if (!entry || !analysisIsCurrent(entry->mtime, analysisMtime(path))) return std::nullopt;
        return std::move(entry->value);
    });
}

std::map<std::string, EmbeddingEntry> EmbeddingStore::allEntries() {
    return queue_.syncResult([&] {
        prepare();
        std::map<std::string, EmbeddingEntry> entries;
        for (auto& row : db_.allRows(kTable)) {
            if (auto entry = decodeEmbeddingRow(row.data)) entries.emplace(std::move(row.path), std::move(*entry));
        }
        return entries;
    });
}

std::vector<std::string> EmbeddingStore::allPaths() {
    return queue_.syncResult([&] {
        prepare();
        return db_.paths(kTable);
    });
}

void EmbeddingStore::rename(const std::string& from, const std::string& to) {
    if (from == to) return;
    queue_.sync([&] {
        prepare();
        db_.moveRow(kTable, from, to);
        memo_.move(from, to);
    });
}

SoundVector EmbeddingStore::vectorFromScores(const CategoryScores& scores) {
    return queue_.syncResult([&] { return soundVectorFromScores(scores, labels()); });
}

size_t EmbeddingStore::memoCountForTesting() {
    return queue_.syncResult([&] { return memo_.size(); });
}

}  // namespace tl
