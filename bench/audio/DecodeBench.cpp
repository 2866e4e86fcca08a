// Decode speed of the audio file reader per format: a three-minute stereo file in each format is
// made once (kept in the temporary folder, so other tools can be timed on the same files) and read
// from start to end in blocks. Build with -DTONALITH_BENCH=ON, run tl_bench_audio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using tl::AudioBuffer;
using tl::AudioFormat;

constexpr double kRate = 44100;
constexpr uint32_t kSeconds = 180;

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

// Chords that drift in level with a little noise: material the lossy encoders have to work on.
AudioBuffer music(uint32_t frames) {
    AudioBuffer buffer(AudioFormat::stereo(kRate), frames);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    const double notes[] = {110, 164.8, 220, 277.2, 329.6, 440, 659.3, 880};
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = i / kRate;
        double left = 0, right = 0;
        for (size_t n = 0; n < std::size(notes); ++n) {
            const double level = 0.05 * (1 + std::sin(2 * M_PI * (0.1 + 0.03 * n) * t));
            left += level * std::sin(2 * M_PI * notes[n] * t);
            right += level * std::sin(2 * M_PI * notes[n] * 1.003 * t + n);
        }
        buffer.channel(0)[i] = float(left) + noise(random);
        buffer.channel(1)[i] = float(right) + noise(random);
    }
    buffer.setFrameLength(frames);
    return buffer;
}

const fs::path& benchFolder() {
    static const fs::path folder = [] {
        const fs::path path = fs::temp_directory_path() / "tonalith-decode-bench";
        fs::create_directories(path);
        const auto pcm = [](uint32_t bits, bool bigEndian) {
            return nlohmann::json{{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", kRate}, {"AVNumberOfChannelsKey", 2},
                                  {"AVLinearPCMBitDepthKey", bits}, {"AVLinearPCMIsBigEndianKey", bigEndian}};
        };
        const std::pair<const char*, nlohmann::json> files[] = {
            {"wav16.wav", pcm(16, false)},
            {"wav24.wav", pcm(24, false)},
            {"aiff16.aif", pcm(16, true)},
            {"flac16.flac", {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", kRate}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitDepthHintKey", 16}}},
            {"aac.m4a", {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", kRate}, {"AVNumberOfChannelsKey", 2}, {"AVEncoderBitRateKey", 256000}}},
        };
        std::unique_ptr<AudioBuffer> source;
        for (const auto& [name, settings] : files) {
            if (fs::exists(path / name)) continue;
            if (!source) source = std::make_unique<AudioBuffer>(music(uint32_t(kRate) * kSeconds));
            // Another run may be making the same files at this moment: whichever finishes last stays.
            tl::AudioFileWriter writer(path / name, settings, tl::ExistingFilePolicy::replace);
            writer.write(*source);
            writer.finish();
        }
        // MP3 comes from the reference encoder (the program writes MP3 through LAME elsewhere).
        if (!fs::exists(path / "mp3.mp3")) {
            const fs::path part = path / (".mp3-" + std::to_string(::getpid()) + ".mp3");
            if (run({"ffmpeg", "-v", "error", "-y", "-i", (path / "wav16.wav").string(), "-c:a", "libmp3lame", "-b:a", "256k",
                     part.string()}))
                fs::rename(part, path / "mp3.mp3");
        }
        return path;
    }();
    return folder;
}

void decode(benchmark::State& state, const char* name) {
    const fs::path path = benchFolder() / name;
    const auto block = static_cast<uint32_t>(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        auto file = tl::AudioFile::open(path);
        AudioBuffer buffer(file->processingFormat(), block);
        while (uint32_t got = file->read(buffer)) {
            frames += got;
            benchmark::DoNotOptimize(buffer.channel(0)[got - 1]);
        }
    }
    state.SetItemsProcessed(frames);
    // Seconds of audio decoded per second of wall time.
    state.counters["realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    state.SetLabel(path.string());
}

}  // namespace

BENCHMARK_CAPTURE(decode, wav16, "wav16.wav")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, wav24, "wav24.wav")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, aiff16, "aiff16.aif")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, flac16, "flac16.flac")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, mp3, "mp3.mp3")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, m4a_aac, "aac.m4a")->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
