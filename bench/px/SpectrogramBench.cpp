// Spectrogram speed on a 60-second stereo file made once at set-up (kept in the temporary folder):
// the streamed analysis, the rendering at a preview's size, the cache file's save and load, and
// sox's own spectrogram of the same file for comparison. Build with -DTONALITH_BENCH=ON, run
// tl_bench_px.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "px/PXSpectrogram.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two sweeping tones over pink noise, 60 s, 44.1 kHz, 16-bit stereo.
const fs::path& soundFile() {
    static const fs::path path = [] {
        fs::path file = fs::temp_directory_path() / "tl-spectrogram-bench-60s.wav";
        if (!fs::exists(file))
            run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.string(), "synth", "60", "sine", "100-8000",
                 "pinknoise", "remix", "1v0.5,2v0.1", "1v0.1,2v0.5"});
        return file;
    }();
    return path;
}

std::unique_ptr<px::PXSpectrogram> analysed() {
    auto file = tl::AudioFile::open(soundFile());
    auto spectrogram = std::make_unique<px::PXSpectrogram>(44100.0f, 60.0);
    spectrogram->computeSpectrogram(*file);
    return spectrogram;
}

void BM_SpectrogramAnalysis(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(analysed());
}
BENCHMARK(BM_SpectrogramAnalysis)->Unit(benchmark::kMillisecond);

void BM_SpectrogramRender(benchmark::State& state) {
    auto spectrogram = analysed();
    for (auto _ : state) {
        spectrogram->setVerticalZoomFactor(1);  // drops the kept image
        benchmark::DoNotOptimize(spectrogram->spectrogram(QSizeF(800, 200)));
    }
}
BENCHMARK(BM_SpectrogramRender)->Unit(benchmark::kMillisecond);

void BM_SpectrogramCacheSaveAndLoad(benchmark::State& state) {
    auto spectrogram = analysed();
    const fs::path cache = fs::temp_directory_path() / "tl-spectrogram-bench.cache";
    for (auto _ : state) {
        spectrogram->saveToCache(cache);
        benchmark::DoNotOptimize(px::PXSpectrogram::loadFromCache(cache));
    }
    state.counters["bytes"] = double(fs::file_size(cache));
}
BENCHMARK(BM_SpectrogramCacheSaveAndLoad)->Unit(benchmark::kMillisecond);

void BM_SoxSpectrogram(benchmark::State& state) {
    const std::string file = soundFile().string();
    for (auto _ : state)
        if (!run({"sox", file, "-n", "spectrogram", "-o", "/tmp/x.png"})) state.SkipWithError("sox failed");
}
BENCHMARK(BM_SoxSpectrogram)->Unit(benchmark::kMillisecond);

}  // namespace
