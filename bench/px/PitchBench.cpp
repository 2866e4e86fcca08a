// Pitch of 1,000 short synthetic notes: the frequency detector (buffer and file forms, each
// strategy the program offers worth comparing) against the aubiopitch tool run on WAV files of the
// same notes. Prints, per method, the share of notes within 1 % and within a semitone of the true
// frequency, and the time taken. Build with -DTONALITH_BENCH=ON, run tl_bench_px (aubiopitch from
// the aubio-tools package; without it that row is left out).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/AudioFileWriter.h"
#include "px/FrequencyDetector.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRate = 44100;
constexpr uint32_t kFrames = 11025;  // a quarter of a second
constexpr int kNotes = 1000;

enum class Wave { sine, saw, square, plucked };
const char* const kWaveNames[] = {"sine", "saw", "square", "plucked"};

struct SyntheticNote {
    double frequency;
    Wave wave;
    float noise;  // peak amplitude of white noise added to a tone of peak 0.5
};

std::vector<SyntheticNote> makeNotes() {
    std::mt19937 random(2026);
    // Log-uniform from E1 (41.2 Hz) to C8 (4186 Hz), so every octave gets its share.
    std::uniform_real_distribution<double> octaves(std::log2(41.2), std::log2(4186.0));
    std::vector<SyntheticNote> notes;
    for (int i = 0; i < kNotes; ++i) {
        const auto wave = static_cast<Wave>(i % 4);
        const float noise = i % 3 == 0 ? 0.1f : 0.0f;  // a third of them with noise
        notes.push_back({std::exp2(octaves(random)), wave, noise});
    }
    return notes;
}

px::PCMBufferRef synthesise(const SyntheticNote& note, uint32_t seed) {
    auto buffer = px::PCMBuffer::make(px::PCMFormat::standard(kRate, 1), kFrames);
    float* out = buffer->floatChannelData()[0];
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> spread(-1, 1);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double phase = note.frequency * i / kRate;
        const double cycle = phase - std::floor(phase);
        double value = 0;
        switch (note.wave) {
            case Wave::sine: value = std::sin(2 * std::numbers::pi * phase); break;
            case Wave::saw: value = 2 * cycle - 1; break;
            case Wave::square: value = cycle < 0.5 ? 1 : -1; break;
            case Wave::plucked:  // decaying harmonics 1/k², fundamental strongest
                for (int k = 1; k <= 8; ++k) value += std::sin(2 * std::numbers::pi * k * phase) / (k * k);
                value *= std::exp(-3.0 * i / kRate);
                break;
        }
        out[i] = static_cast<float>(0.5 * value) + note.noise * spread(random);
    }
    buffer->setFrameLength(kFrames);
    return buffer;
}

void writeWav(const fs::path& path, const px::PCMBuffer& buffer) {
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"},
                                      {"AVSampleRateKey", kRate},
                                      {"AVNumberOfChannelsKey", 1},
                                      {"AVLinearPCMBitDepthKey", 16},
                                      {"AVLinearPCMIsFloatKey", false}},
                         tl::ExistingFilePolicy::replace);
    writer.write(*buffer.floatBuffer());
    writer.finish();
}

// aubiopitch prints "time pitch" per hop; the note's pitch is the median of the voiced frames.
double aubioPitch(const fs::path& path, const std::string& options) {
    const std::string command = "aubiopitch " + options + " -i '" + path.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    std::vector<double> pitches;
    double time = 0, pitch = 0;
    while (std::fscanf(pipe, "%lf %lf", &time, &pitch) == 2)
        if (pitch > 0) pitches.push_back(pitch);
    pclose(pipe);
    if (pitches.empty()) return 0;
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

struct Score {
    int withinPercent = 0;
    int withinSemitone = 0;
    int perWave[4] = {0, 0, 0, 0};  // within a semitone, by waveform
    int noisyWithinSemitone = 0;
    int lowWithinSemitone = 0;  // notes below 110 Hz
    double seconds = 0;

    void add(const SyntheticNote& note, double found) {
        if (!(found > 0)) return;
        const double ratio = found / note.frequency;
        if (std::fabs(ratio - 1) <= 0.01) ++withinPercent;
        if (std::fabs(12 * std::log2(ratio)) <= 0.5) {
            ++withinSemitone;
            ++perWave[static_cast<int>(note.wave)];
            if (note.noise > 0) ++noisyWithinSemitone;
            if (note.frequency < 110) ++lowWithinSemitone;
        }
    }
};

void print(const char* name, const Score& score, int noisy, int low) {
    std::printf("%-30s %6.1f %% %9.1f %%   %5.1f %5.1f %5.1f %5.1f   %6.1f %%  %6.1f %%  %9.3f s  %8.3f ms\n", name,
                score.withinPercent * 100.0 / kNotes, score.withinSemitone * 100.0 / kNotes,
                score.perWave[0] * 400.0 / kNotes, score.perWave[1] * 400.0 / kNotes, score.perWave[2] * 400.0 / kNotes,
                score.perWave[3] * 400.0 / kNotes, score.noisyWithinSemitone * 100.0 / noisy, score.lowWithinSemitone * 100.0 / low, score.seconds,
                score.seconds * 1000 / kNotes);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
    const auto notes = makeNotes();
    std::vector<px::PCMBufferRef> buffers;
    for (int i = 0; i < kNotes; ++i) buffers.push_back(synthesise(notes[i], static_cast<uint32_t>(i)));
    const int noisy = static_cast<int>(std::count_if(notes.begin(), notes.end(), [](const SyntheticNote& n) { return n.noise > 0; }));

    const fs::path folder = fs::temp_directory_path() / ("tonalith-pitch-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < kNotes; ++i) {
        files.push_back(folder / ("note" + std::to_string(i) + ".wav"));
        writeWav(files.back(), *buffers[i]);
    }

    std::printf("%d notes of %u frames at %.0f Hz, 41.2-4186 Hz log-uniform, %d with noise\n", kNotes, kFrames, kRate,
                noisy);
    const int low = static_cast<int>(std::count_if(notes.begin(), notes.end(), [](const SyntheticNote& n) { return n.frequency < 110; }));
    std::printf("within a semitone by waveform, for the noisy notes and for the %d notes below 110 Hz\n", low);
    std::printf("%-30s %8s %11s   %5s %5s %5s %5s   %8s  %8s  %11s  %11s\n", "method", "<=1%", "<=semitone", "sine",
                "saw", "sq", "pluck", "noisy", "<110Hz", "total", "per note");

    const px::FrequencyDetector detector;
    const std::pair<const char*, px::EstimationStrategy> strategies[] = {
        {"detector buffer jains", px::EstimationStrategy::jains},
        {"detector buffer maxValue", px::EstimationStrategy::maxValue},
        {"detector buffer hps", px::EstimationStrategy::hps},
        {"detector buffer yin", px::EstimationStrategy::yin},
    };
    for (const auto& [name, strategy] : strategies) {
        Score score;
        const auto start = Clock::now();
        std::vector<double> found(kNotes);
        for (int i = 0; i < kNotes; ++i) found[i] = detector.frequency(*buffers[i], strategy);
        score.seconds = secondsSince(start);
        for (int i = 0; i < kNotes; ++i) score.add(notes[i], found[i]);
        print(name, score, noisy, low);
    }
    {
        Score score;
        const auto start = Clock::now();
        std::vector<double> found(kNotes);
        for (int i = 0; i < kNotes; ++i) found[i] = detector.frequency(files[i], px::EstimationStrategy::jains);
        score.seconds = secondsSince(start);
        for (int i = 0; i < kNotes; ++i) score.add(notes[i], found[i]);
        print("detector file jains", score, noisy, low);
    }
    if (std::system("command -v aubiopitch >/dev/null 2>&1") == 0) {
        // The tool's defaults (yinfft, 2048-frame window), then a window long enough for two
        // periods of the lowest note. Times include starting one process per note.
        const std::pair<const char*, std::string> runs[] = {{"aubiopitch yinfft B2048", ""},
                                                            {"aubiopitch yinfft B4096 H512", "-B 4096 -H 512"}};
        for (const auto& [name, options] : runs) {
            Score score;
            const auto start = Clock::now();
            std::vector<double> found(kNotes);
            for (int i = 0; i < kNotes; ++i) found[i] = aubioPitch(files[i], options);
            score.seconds = secondsSince(start);
            for (int i = 0; i < kNotes; ++i) score.add(notes[i], found[i]);
            print(name, score, noisy, low);
        }
    } else {
        std::printf("aubiopitch not installed: no comparison\n");
    }
    fs::remove_all(folder);
    return 0;
}
