#include "metadata/DuplicateFinder.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "metadata/ContentDigest.h"

namespace fs = std::filesystem;

namespace tl::DuplicateFinder {

void to_json(nlohmann::json& json, const DupSet& set) {
    json = {{"kind", set.kind}, {"files", set.files}};
    if (set.similarity) json["similarity"] = *set.similarity;
}

void from_json(const nlohmann::json& json, DupSet& set) {
    json.at("kind").get_to(set.kind);
    json.at("files").get_to(set.files);
    set.similarity.reset();
    if (auto found = json.find("similarity"); found != json.end() && !found->is_null()) set.similarity = found->get<double>();
}

void to_json(nlohmann::json& json, const Report& report) {
    json = {{"sets", report.sets}, {"filesScanned", report.filesScanned}, {"unindexed", report.unindexed}};
}

void from_json(const nlohmann::json& json, Report& report) {
    json.at("sets").get_to(report.sets);
    json.at("filesScanned").get_to(report.filesScanned);
    json.at("unindexed").get_to(report.unindexed);
}

namespace {

uint64_t byteSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return uint64_t(info.st_size);
}

// Digests every file on as many threads as the machine has cores; a file that cannot be read
// gets nothing.
std::vector<std::optional<XXH128>> digestAll(const std::vector<const std::string*>& files) {
    std::vector<std::optional<XXH128>> digests(files.size());
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(files.size(), 1));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) digests[i] = XXH128::digestOfFile(*files[i]);
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    return digests;
}

std::vector<DupSet> exactSets(const std::vector<std::string>& paths) {
    // Size groups in the order their first file appears.
    std::vector<uint64_t> sizeOrder;
    std::unordered_map<uint64_t, std::vector<const std::string*>> bySize;
    for (const auto& path : paths) {
        const uint64_t size = byteSize(path);
        if (size == 0) continue;
        auto& group = bySize[size];
        if (group.empty()) sizeOrder.push_back(size);
        group.push_back(&path);
    }
    std::vector<const std::string*> toRead;
    for (uint64_t size : sizeOrder) {
        const auto& group = bySize[size];
        if (group.size() >= 2) toRead.insert(toRead.end(), group.begin(), group.end());
    }
    const auto digests = digestAll(toRead);

    std::vector<DupSet> sets;
    size_t at = 0;
    for (uint64_t size : sizeOrder) {
        const auto& group = bySize[size];
        if (group.size() < 2) continue;
        std::vector<std::string> digestOrder;
        std::unordered_map<std::string, std::vector<std::string>> byDigest;
        for (const std::string* path : group) {
            const auto& digest = digests[at++];
            if (!digest) continue;
            auto& same = byDigest[digest->hex()];
            if (same.empty()) digestOrder.push_back(digest->hex());
            same.push_back(*path);
        }
        for (const auto& hex : digestOrder) {
            auto& files = byDigest[hex];
            if (files.size() < 2) continue;
            std::sort(files.begin(), files.end());
            sets.push_back(DupSet{"exact", std::move(files), std::nullopt});
        }
    }
    return sets;
}

class Forest {
public:
    void add(const std::string& path) { parent_.try_emplace(path, path); }
    std::string root(const std::string& path) {
        std::string at = path;
        while (parent_.at(at) != at) at = parent_.at(at);
        parent_[path] = at;
        return at;
    }
    void link(const std::string& a, const std::string& b) {
        add(a);
        add(b);
        const std::string rootA = root(a), rootB = root(b);
        if (rootA != rootB) parent_[rootB] = rootA;
    }
    // Every path under its root, groups in the order their first member was added.
    std::vector<std::vector<std::string>> groups(const std::vector<std::string>& order) {
        std::vector<std::vector<std::string>> result;
        std::unordered_map<std::string, size_t> slot;
        for (const auto& path : order) {
            if (!parent_.count(path)) continue;
            auto [found, added] = slot.try_emplace(root(path), result.size());
            if (added) result.emplace_back();
            result[found->second].push_back(path);
        }
        return result;
    }

private:
    std::unordered_map<std::string, std::string> parent_;
};

std::string pairKey(const std::string& a, const std::string& b) { return a < b ? a + "|" + b : b + "|" + a; }

int64_t strongestIndex(const SoundVector& vector) {
    auto best = vector.begin();
    for (auto it = vector.begin(); it != vector.end(); ++it)
        if (it->second > best->second) best = it;
    return best->first;
}

}  // namespace

Report find(const std::vector<fs::path>& urls, bool computeMissing, int64_t computeCap, const VectorComputer* classifier,
            double threshold, const Sources& sources) {
    Report report;
    const size_t used = std::min(urls.size(), kMostFiles);
    report.filesScanned = int64_t(used);
    // A path named twice is one file: it must not turn up as a copy of itself.
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < used; ++i) {
        std::string path = urls[i].string();
        if (seen.insert(path).second) paths.push_back(std::move(path));
    }

    report.sets = exactSets(paths);
    // Each exact set takes part in the near pass once, through its first path.
    std::unordered_set<std::string> exactPaths, firstPaths;
    for (const auto& set : report.sets) {
        exactPaths.insert(set.files.begin(), set.files.end());
        firstPaths.insert(set.files.front());
    }

    EmbeddingStore& store = sources.store ? *sources.store : EmbeddingStore::shared();
    const auto engineID = sources.engineID ? sources.engineID : [] { return EmbeddingStore::currentEngineID(); };
    std::vector<const std::string*> taking;
    std::vector<std::string> takingPaths;
    for (const auto& path : paths) {
        if (exactPaths.count(path) && !firstPaths.count(path)) continue;
        taking.push_back(&path);
        takingPaths.push_back(path);
    }
    // One wait for all stored vectors; a candidate met after the engine changed asks on its own.
    const std::string batchEngine = engineID();
    auto stored = store.vectors(takingPaths, batchEngine);
    int64_t computed = 0;
    std::vector<std::pair<const std::string*, SoundVector>> candidates;
    for (size_t i = 0; i < taking.size(); ++i) {
        const std::string& path = *taking[i];
        const std::string engine = engineID();
        auto vector = engine == batchEngine ? std::move(stored[i]) : store.vector(path, engine);
        if (!vector && computeMissing && classifier && *classifier && computed < computeCap) {
            vector = (*classifier)(path);
            if (vector) ++computed;
        }
        if (!vector) {
            ++report.unindexed;
            continue;
        }
        if (!vector->empty()) candidates.emplace_back(&path, std::move(*vector));
    }

    std::map<int64_t, std::vector<size_t>> buckets;
    for (size_t i = 0; i < candidates.size(); ++i) buckets[strongestIndex(candidates[i].second)].push_back(i);
    Forest forest;
    std::unordered_map<std::string, double> similarities;
    for (const auto& [index, members] : buckets) {
        for (size_t x = 0; x < members.size(); ++x) {
            for (size_t y = x + 1; y < members.size(); ++y) {
                const auto& [a, va] = candidates[members[x]];
                const auto& [b, vb] = candidates[members[y]];
                const double similarity = sparseCosineSimilarity(va, vb);
                if (similarity < threshold) continue;
                forest.link(*a, *b);
                similarities[pairKey(*a, *b)] = similarity;
            }
        }
    }

    std::vector<DupSet> nearSets;
    for (auto& files : forest.groups(paths)) {
        std::sort(files.begin(), files.end());
        double lowest = 1.0;
        for (size_t x = 0; x < files.size(); ++x) {
            for (size_t y = x + 1; y < files.size(); ++y) {
                if (auto found = similarities.find(files[x] + "|" + files[y]); found != similarities.end())
                    lowest = std::min(lowest, found->second);
            }
        }
        nearSets.push_back(DupSet{"near", std::move(files), std::round(lowest * 1000) / 1000});
    }
    std::stable_sort(nearSets.begin(), nearSets.end(),
                     [](const DupSet& a, const DupSet& b) { return *a.similarity > *b.similarity; });
    for (auto& set : nearSets) report.sets.push_back(std::move(set));
    return report;
}

}  // namespace tl::DuplicateFinder
