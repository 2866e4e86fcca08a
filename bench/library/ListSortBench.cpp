// Sort latency of the Library list over 100,000 sounds, in the list model without a table: the
// first sort by a key computes each row's value once; later sorts by the same key (a click on the
// header again, or the other direction after a row changed) use the kept values. Items carry
// made-up names, categories and durations; no file is touched, so the name, category, duration
// and path keys are the ones measured. Build with -DTONALITH_BENCH=ON.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "library/AudioMLItem.h"
#include "library/LibraryListModel.h"

namespace {

constexpr int kItems = 100000;

std::unique_ptr<tl::LibraryListModel> makeModel() {
    static const char* categories[] = {"Kick", "Snare", "Hat", "Pad", "Bass", "Vocal", "FX", "Loop"};
    std::mt19937 random(7);
    auto model = std::make_unique<tl::LibraryListModel>();
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "Sound " + std::to_string(random() % 1000000) + ".wav";
        auto item = std::make_shared<tl::AudioMLItem>(
            tl::AudioMLItem::ForSerialized{}, std::filesystem::path("/library/folder" + std::to_string(i % 500)) / name,
            false, false, std::string(categories[random() % 8]), 0.9, std::nullopt, 0, std::nullopt);
        item->duration = 1 + (random() % 9000) / 1000.0;
        model->append(item);
    }
    return model;
}

void sortByKey(benchmark::State& state, const char* key, bool warm) {
    auto model = makeModel();
    bool ascending = true;
    if (warm) model->sort({std::string(key), true}, true);
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            model->invalidateSortValues();
            state.ResumeTiming();
        }
        ascending = !ascending;
        // Both directions are kept once computed, so the warm runs alternate after one of each.
        model->sort({std::string(key), ascending}, true);
        benchmark::DoNotOptimize(model->list().filteredAudioMLItems.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(sortByKey, name_first, "name", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByKey, name_kept, "name", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByKey, category_first, "description", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByKey, category_kept, "description", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByKey, duration_first, "duration", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByKey, duration_kept, "duration", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByKey, path_kept, "path", true)->Unit(benchmark::kMillisecond);
