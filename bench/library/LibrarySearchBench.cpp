// Search latency over 100,000 sounds (or the count given), measured in the model without a view:
// the list field's plain search (names, categories, embedded descriptions; one and two words, a
// word that matches nothing, a tag), its not-analysed query, and the classified-library word and
// category searches over as many stored classifications and vectors held in memory.
//   tl_bench_library_LibrarySearchBench [SOUNDS]
// Build with -DTONALITH_BENCH=ON in a Release build. Runs in a temporary home so that the tag
// store it touches is not the person's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "library/LibrarySearch.h"
#include "library/ListSearch.h"
#include "metadata/TagStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 9;
const char* const kCategories[] = {"Drums: Kick", "Drums: Snare", "Drums: Hi-Hat", "Bass: Synth", "Keys: Pad",
                                   "Keys: Piano", "Vocals: Chop", "FX: Riser", "Percussion: Shaker", "Guitar: Clean"};
constexpr int kCategoryCount = 10;

template <class Work>
double medianMilliseconds(Work&& work) {
    return tl::bench::medianMilliseconds(kRuns, std::forward<Work>(work));
}

std::string pathOf(int i) {
    return "/Samples/Pack " + std::to_string(i / 1000) + "/Kit " + std::to_string(i / 100 % 10) + "/" +
           kCategories[i % kCategoryCount] + " " + std::to_string(i) + ".wav";
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const fs::path home = fs::temp_directory_path() / ("tl-search-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::unsetenv("TONALITH_TEST_HOOKS");

    tl::AudioMLItemsList list;
    std::vector<std::pair<std::string, tl::StoredClassification>> stored;
    std::map<std::string, tl::EmbeddingEntry> vectors;
    std::vector<std::string> tagged;
    for (int i = 0; i < count; ++i) {
        const std::string path = pathOf(i);
        const bool analysed = i % 10 != 9;
        std::optional<std::string> category;
        if (analysed) category = kCategories[(i * 7) % kCategoryCount];
        list.append(std::make_shared<tl::AudioMLItem>(tl::AudioMLItem::ForSerialized{}, fs::path(path), false, false,
                                                      category, 0.5, kCategories[(i * 3) % kCategoryCount], 0.2,
                                                      std::nullopt));
        if (!analysed) continue;
        stored.push_back({path, {*category, (i % 100) / 100.0, kCategories[(i * 3) % kCategoryCount], 0.2, {}}});
        vectors[path] = {"classic", {{(i * 7) % kCategoryCount, 0.8}, {(i * 3) % kCategoryCount, 0.4}}};
        if (i % 50 == 0) tagged.push_back(path);
    }
    tl::TagStore::shared().setTags({"dark"}, tagged);
    const tl::LibrarySearch::Sources sources{
        [&] { return stored; },
        [] { return std::optional<std::vector<std::string>>(std::vector<std::string>(std::begin(kCategories), std::end(kCategories))); },
        [&] { return vectors; }};

    std::printf("%d sounds in the list, %zu classified, median of %d runs\n", count, stored.size(), kRuns);
    for (const char* text : {"kick", "pack 7 snare", "zzzz", "#dark", "unanalyzed"}) {
        tl::ListSearchCounts counts;
        int64_t rows = 0;
        const double ms = medianMilliseconds([&] {
            tl::ListSearch::apply(text, list, counts, false);
            rows = list.filteredCount();
        });
        std::printf("list search %-16s %8.1f ms  (%lld rows)\n", ("\"" + std::string(text) + "\"").c_str(), ms,
                    static_cast<long long>(rows));
    }
    for (const char* text : {"kick", "pack 7 snare"}) {
        size_t hits = 0;
        const double ms = medianMilliseconds(
            [&] { hits = tl::LibrarySearch::wordSearch(text, tl::LibrarySearch::kFieldWordLimit, sources).size(); });
        std::printf("word search %-16s %8.1f ms  (%zu hits)\n", ("\"" + std::string(text) + "\"").c_str(), ms, hits);
    }
    const double fetch = medianMilliseconds([&] {
        const auto copies = sources.vectors();
        const auto rows = sources.classifications();
    });
    std::printf("handing over %zu vectors and rows %8.1f ms  (part of the category search)\n", vectors.size(), fetch);
    size_t hits = 0;
    const double ms = medianMilliseconds([&] {
        hits = tl::LibrarySearch::categorySearch("kick snare", tl::LibrarySearch::kFieldCategoryLimit, sources)->hits.size();
    });
    std::printf("category search %-12s %8.1f ms  (%zu hits, vectors copied from memory)\n", "\"kick snare\"", ms, hits);
    fs::remove_all(home);
    return 0;
}
