#pragma once
// Finds the files of a list that duplicate each other: exact sets of byte-identical files (by
// content digest, read only where two files share a byte size) and near sets of sounds whose
// stored sound vectors are at least `threshold` alike (re-encodes, resampled copies, the same sound
// in another format). Near comparisons stay within files whose vectors share their strongest
// category, and links chain: a~b and b~c make one set {a, b, c}. It only reports; it changes no
// file. Synchronous and slow on large lists: call it off the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "metadata/EmbeddingStore.h"

namespace tl::DuplicateFinder {

struct DupSet {
    std::string kind;                  // "exact" or "near"
    std::vector<std::string> files;    // two or more paths, ascending
    std::optional<double> similarity;  // near sets: the lowest linking similarity, to 3 decimals
    bool operator==(const DupSet&) const = default;
};

struct Report {
    std::vector<DupSet> sets;  // exact sets first, then near sets, most similar first
    int64_t filesScanned = 0;  // the files examined: the list's length, at most kMostFiles
    int64_t unindexed = 0;     // near candidates left without a sound vector
    bool operator==(const Report&) const = default;
};

// "similarity" only when present; a report needs all three of its keys when read.
void to_json(nlohmann::json& json, const DupSet& set);
void from_json(const nlohmann::json& json, DupSet& set);
void to_json(nlohmann::json& json, const Report& report);
void from_json(const nlohmann::json& json, Report& report);

constexpr size_t kMostFiles = 5000;

// Computes and stores the sound vector of a file that has none (the classifier's work); nothing
// when the sound cannot be classified.
using VectorComputer = std::function<std::optional<SoundVector>(const std::filesystem::path&)>;

// What the search reads vectors from; the shared store and its engine rule unless a test says
// otherwise.
struct Sources {
    EmbeddingStore* store = nullptr;
    std::function<std::string()> engineID;
};

// Without a computer, or with computeCap 0, no vector is computed and every candidate without a
// stored one counts as unindexed. Never throws; files that cannot be read are left out.
Report find(const std::vector<std::filesystem::path>& urls, bool computeMissing, int64_t computeCap,
            const VectorComputer* classifier, double threshold, const Sources& sources = {});

}  // namespace tl::DuplicateFinder
