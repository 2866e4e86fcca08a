// Duplicate search on a library of 10,000 sound files against `xxhsum -H128` over the same files.
// Every file has the same byte size, so the exact pass reads and digests all of them (the worst
// case; in a real library only files sharing a size are read); one file in fifty has a byte-
// identical copy. The finder examines at most 5000 files per call, so the library is searched in
// two calls of 5000. Timed with warm file caches (xxhsum runs once first to warm them), each
// figure the median of three runs:
//   - xxhsum -H128 over the 10,000 files (one process, one core);
//   - the exact-duplicate search: the finder with no vectors stored, so the near pass only looks
//     each candidate up and counts it unindexed;
//   - the near-duplicate search: the finder again with a stored vector for every file (40 weights
//     over 300 categories, 60 strongest categories, one file in twenty a slightly changed copy of
//     another), the exact pass included.
// Build with -DTONALITH_BENCH=ON (Release):
//   tl_bench_metadata_DuplicateFinderBench [DIR] [FILE_KIB]   (a temporary folder, 256 KiB)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/AnalysisDB.h"
#include "metadata/DuplicateFinder.h"
#include "platform/ChildProcess.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tl;

namespace {

constexpr int kFiles = 10000;
constexpr int kLabels = 300;
constexpr int kStrongest = 60;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class F>
double median3(F&& run) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(secondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

std::vector<fs::path> writeLibrary(const fs::path& folder, size_t bytes) {
    fs::create_directories(folder);
    std::mt19937_64 random(7);
    std::vector<fs::path> files;
    std::string body(bytes, '\0');
    for (int i = 0; i < kFiles; ++i) {
        const fs::path path = folder / ("sound" + std::to_string(i) + ".wav");
        if (i % 50 != 1) {  // file 50k+1 repeats file 50k
            for (size_t at = 0; at + 8 <= body.size(); at += 8) {
                const uint64_t word = random();
                std::memcpy(body.data() + at, &word, 8);
            }
        }
        std::ofstream(path, std::ios::binary).write(body.data(), std::streamsize(body.size()));
        files.push_back(path);
    }
    return files;
}

CategoryScores scoresFor(int i, std::mt19937_64& random, std::vector<CategoryScores>& made) {
    if (i % 20 == 19) {  // a re-encode of an earlier sound: the same classification, a little off
        CategoryScores copy = made[size_t(i - 7)];
        for (auto& [label, p] : copy) p *= 1.0 + 0.01 * (double(random() % 100) / 100.0 - 0.5);
        return copy;
    }
    CategoryScores scores;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int strongest = int(random() % kStrongest);
    for (int k = 0; k < 60; ++k) scores["c" + std::to_string(1000 + int(random() % kLabels))] = uniform(random) * 0.01;
    scores["c" + std::to_string(1000 + strongest)] = 0.5 + uniform(random) * 0.4;
    return scores;
}

DuplicateFinder::Report searchAll(const std::vector<fs::path>& files, const DuplicateFinder::Sources& sources) {
    DuplicateFinder::Report total;
    for (size_t from = 0; from < files.size(); from += DuplicateFinder::kMostFiles) {
        const auto to = std::min(files.size(), from + DuplicateFinder::kMostFiles);
        auto report = DuplicateFinder::find({files.begin() + long(from), files.begin() + long(to)}, false, 0, nullptr,
                                            0.985, sources);
        total.filesScanned += report.filesScanned;
        total.unindexed += report.unindexed;
        for (auto& set : report.sets) total.sets.push_back(std::move(set));
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const bool given = argc > 1 && *argv[1];
    const fs::path root = given ? fs::path(argv[1]) : fs::temp_directory_path() / ("dupes-bench-" + std::to_string(::getpid()));
    const size_t kib = argc > 2 ? size_t(std::atoi(argv[2])) : 256;
    std::printf("%d files of %zu KiB in %s, %u cores\n", kFiles, kib, root.c_str(), std::thread::hardware_concurrency());
    const auto files = writeLibrary(root / "sounds", kib * 1024);

    std::vector<std::string> xxhsum{"xxhsum", "-H128"};
    for (const auto& file : files) xxhsum.push_back(file.string());
    if (!findProgram("xxhsum")) {
        std::fprintf(stderr, "xxhsum is not installed (Debian package xxhash)\n");
        return 1;
    }
    runProcess(xxhsum);  // warms the file cache
    const double xxhsumSeconds = median3([&] { runProcess(xxhsum); });

    Queue dbQueue("bench-analysis-db"), storeQueue("bench-embedding-store");
    AnalysisDB db(root / "Analysis.sqlite", dbQueue);
    std::vector<std::string> labels;
    for (int k = 0; k < kLabels; ++k) labels.push_back("c" + std::to_string(1000 + k));
    EmbeddingStore store(db, storeQueue, [labels] { return labels; });
    const DuplicateFinder::Sources sources{&store, [] { return std::string("classic"); }};

    DuplicateFinder::Report exact;
    const double exactSeconds = median3([&] { exact = searchAll(files, sources); });

    std::mt19937_64 random(11);
    std::vector<CategoryScores> made;
    for (int i = 0; i < kFiles; ++i) {
        made.push_back(scoresFor(i, random, made));
        store.put(files[size_t(i)].string(), "classic", made.back());
    }
    storeQueue.sync([] {});
    db.commit();
    DuplicateFinder::Report near;
    const double nearSeconds = median3([&] { near = searchAll(files, sources); });
    int64_t nearSets = 0, exactSets = 0;
    for (const auto& set : near.sets) (set.kind == "near" ? nearSets : exactSets)++;

    std::printf("xxhsum -H128:          %7.3f s  (%.0f MB/s)\n", xxhsumSeconds,
                double(kFiles) * double(kib) / 1024 / xxhsumSeconds);
    std::printf("exact-duplicate search: %6.3f s  (%.0f MB/s), %zu exact sets, %lld unindexed\n", exactSeconds,
                double(kFiles) * double(kib) / 1024 / exactSeconds, exact.sets.size(), (long long)exact.unindexed);
    std::printf("near-duplicate search:  %6.3f s  with every vector stored: %lld near and %lld exact sets\n",
                nearSeconds, (long long)nearSets, (long long)exactSets);
    if (!given) fs::remove_all(root);
    return 0;
}
