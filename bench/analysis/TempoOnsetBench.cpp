// The beat detector and the waveform pyramid side by side with aubio on the same files.
//
//   /usr/bin/python3 bench/analysis/render_drum_loops.py /tmp/loops
//   tl_bench_analysis_TempoOnsetBench /tmp/loops
//
// Tempo: every loop of loops.json through VDSPBeatDetector::detect and `aubio tempo` (a Python
// program), and for reference aubio's C beat tracker `aubiotrack` read as 60 over its median beat
// interval; a tempo is right within 0.5 BPM, an octave error when it reads half or double (within
// 0.5 BPM of that).
// Onsets: peaks of the detector's raw onset curve (a picker of this bench), the analysis suite's
// onset picker (band "all") and `aubioonset`, each matched one to
// one against the known hits within 50 ms, as an F-measure. Time: each tool runs as a child
// process per file (this program with --detect or --onsets for ours), so both pay their start-up
// and their decode; the detector's time inside one process is given too. Pyramid: build throughput
// of a five-minute stereo WAV against a plain read of the same file, in MB/s of file, and the
// pyramid, the beats' and the levels' reads of it one after another against one shared pass.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisDecodePass.h"
#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"
#include "analysis/WaveformPyramid.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioFile.h"
#include "platform/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using tl::VDSPBeatDetector;
using Clock = std::chrono::steady_clock;

constexpr double kOnsetWindow = 0.05;  // seconds either side of a known hit

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bench's own onset picker on the detector's raw onset curve (before the smoothing that the
// tempo stages want): a frame that is the largest within two frames either side, at least 1.5
// times the largest of the three frames before its rise began, and above 1% of the loudest frame. Times
// are the detector's frame times (the centre of the analysis window).
std::vector<double> ourOnsets(const fs::path& file) {
    // Chosen on these loops (aubio runs at its defaults): the figure says what the curve can give.
    constexpr float kGate = 0.01f, kRise = 1.5f;
    const VDSPBeatDetector detector;
    const auto& config = detector.config();
    const auto audio = VDSPBeatDetector::loadMonoSamples(file);
    const std::vector<float> raw = detector.onsetCurve(audio.samples, audio.sampleRate);
    const double spf = config.hopSize / audio.sampleRate, off = config.fftSize * 0.5 / audio.sampleRate;
    const float loudest = raw.empty() ? 0 : *std::max_element(raw.begin(), raw.end());
    std::vector<double> times;
    const long m = long(raw.size());
    auto at = [&](long k) { return k >= 0 && k < m ? raw[size_t(k)] : 0.f; };
    for (long k = 0; k < m; ++k) {
        const float v = raw[size_t(k)];
        if (v <= kGate * loudest) continue;
        bool peak = true;
        for (long j = k - 2; j <= k + 2 && peak; ++j) peak = j == k || (j < k ? at(j) < v : at(j) <= v);
        const float before = std::max({at(k - 5), at(k - 4), at(k - 3)});
        if (peak && v >= kRise * before) times.push_back(double(k) * spf + off);
    }
    return times;
}

// The program's own onset picker (the analysis suite's, band "all") on the file at 44.1 kHz.
std::vector<double> suiteOnsets(const fs::path& file) {
    const auto window = tl::DigitalEar::readStereoWindow(file, {}, {}, 3600);
    std::vector<double> times;
    for (const auto& onset : tl::AnalysisSuite::bandFiltered(tl::downmixToMono(window.left, window.right), "all"))
        times.push_back(onset.t);
    return times;
}

// F-measure of `found` against `truth`, each truth matched at most once, nearest first in time order.
double fMeasure(const std::vector<double>& truth, const std::vector<double>& found) {
    if (truth.empty() || found.empty()) return 0;
    std::vector<bool> used(truth.size(), false);
    size_t hits = 0;
    for (double t : found) {
        size_t best = truth.size();
        double bestDistance = kOnsetWindow;
        for (size_t i = 0; i < truth.size(); ++i) {
            const double distance = std::abs(truth[i] - t);
            if (!used[i] && distance <= bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (best < truth.size()) {
            used[best] = true;
            ++hits;
        }
    }
    const double precision = double(hits) / double(found.size()), recall = double(hits) / double(truth.size());
    return hits ? 2 * precision * recall / (precision + recall) : 0;
}

std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str()) out.push_back(v);
    }
    return out;
}

// 60 over the median interval of a list of beat times; 0 for fewer than two beats.
double tempoOfBeats(std::vector<double> beats) {
    if (beats.size() < 2) return 0;
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
    const double median = gaps[gaps.size() / 2];
    return median > 0 ? 60 / median : 0;
}

struct Timed {
    std::string output;
    double seconds = 0;
    bool ok = false;
};

Timed timedRun(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const tl::ProcessResult result = tl::runProcess(argv);
    return {result.output, secondsSince(start), result.exitCode == 0};
}

enum class Verdict { right, octave, wrong };

Verdict judge(double truth, double found) {
    if (std::abs(found - truth) <= 0.5) return Verdict::right;
    if (std::abs(found - 2 * truth) <= 0.5 || std::abs(found - truth / 2) <= 0.5) return Verdict::octave;
    return Verdict::wrong;
}

const char* word(Verdict v) { return v == Verdict::right ? "ok" : v == Verdict::octave ? "octave" : "WRONG"; }

struct Tally {
    int right = 0, octave = 0, wrong = 0;
    double seconds = 0, fSum = 0, onsetSeconds = 0;
    void add(Verdict v) { (v == Verdict::right ? right : v == Verdict::octave ? octave : wrong) += 1; }
};

void benchLoops(const fs::path& self, const fs::path& folder) {
    std::ifstream in(folder / "loops.json");
    if (!in) {
        std::fprintf(stderr, "no loops.json in %s (render the loops first)\n", folder.c_str());
        std::exit(1);
    }
    const nlohmann::json loops = nlohmann::json::parse(in);
    Tally ours, aubio, track, suite;
    double inProcess = 0, onsetsInProcess = 0;
    std::printf("%-36s %6s | %8s %-6s %6s | %8s %-6s %6s | %8s %-6s | onset F: ours suite aubio\n", "file", "bpm", "ours",
                "", "s", "aubio", "", "s", "track", "");
    for (const auto& loop : loops) {
        const fs::path file = folder / loop.at("file").get<std::string>();
        const double truth = loop.at("bpm").get<double>();
        const std::vector<double> hits = loop.at("onsets").get<std::vector<double>>();

        auto start = Clock::now();
        (void)VDSPBeatDetector().detect(file);
        inProcess += secondsSince(start);
        start = Clock::now();
        (void)ourOnsets(file);
        onsetsInProcess += secondsSince(start);

        const Timed ourTempo = timedRun({self.string(), "--detect", file.string()});
        const Timed aubioTempo = timedRun({"aubio", "tempo", file.string()});
        const Timed aubioTrack = timedRun({"aubiotrack", "-i", file.string()});
        const double tracked = tempoOfBeats(numbersIn(aubioTrack.output));
        track.add(judge(truth, tracked));
        track.seconds += aubioTrack.seconds;
        const Timed ourHits = timedRun({self.string(), "--onsets", file.string()});
        const Timed aubioHits = timedRun({"aubioonset", "-i", file.string()});
        const Timed suiteHits = timedRun({self.string(), "--suite-onsets", file.string()});
        const double sf = fMeasure(hits, numbersIn(suiteHits.output));
        suite.fSum += sf;
        suite.onsetSeconds += suiteHits.seconds;
        const std::vector<double> ourValue = numbersIn(ourTempo.output), aubioValue = numbersIn(aubioTempo.output);
        const double o = ourValue.empty() ? 0 : ourValue[0], a = aubioValue.empty() ? 0 : aubioValue[0];
        const Verdict ov = judge(truth, o), av = judge(truth, a);
        ours.add(ov);
        aubio.add(av);
        ours.seconds += ourTempo.seconds;
        aubio.seconds += aubioTempo.seconds;
        const double of = fMeasure(hits, numbersIn(ourHits.output)), af = fMeasure(hits, numbersIn(aubioHits.output));
        ours.fSum += of;
        aubio.fSum += af;
        ours.onsetSeconds += ourHits.seconds;
        aubio.onsetSeconds += aubioHits.seconds;
        std::printf("%-36s %6.1f | %8.2f %-6s %6.3f | %8.2f %-6s %6.3f | %8.2f %-6s | %.3f %.3f %.3f\n",
                    file.filename().c_str(), truth, o, word(ov), ourTempo.seconds, a, word(av), aubioTempo.seconds,
                    tracked, word(judge(truth, tracked)), of, sf, af);
        std::fflush(stdout);
    }
    const double n = double(loops.size());
    std::printf("\ntempo within 0.5 BPM: ours %d/%zu (octave %d, wrong %d), aubio %d/%zu (octave %d, wrong %d)\n",
                ours.right, loops.size(), ours.octave, ours.wrong, aubio.right, loops.size(), aubio.octave, aubio.wrong);
    std::printf("aubiotrack (60 / median beat interval): %d/%zu (octave %d, wrong %d)\n", track.right, loops.size(),
                track.octave, track.wrong);
    std::printf("tempo time per file: ours %.3f s (%.3f s in process), aubio tempo %.3f s, aubiotrack %.3f s; "
                "ours/aubio tempo %.2f\n",
                ours.seconds / n, inProcess / n, aubio.seconds / n, track.seconds / n, ours.seconds / aubio.seconds);
    std::printf("onset F-measure (50 ms): ours %.3f, suite picker %.3f, aubio %.3f; time per file ours %.3f s "
                "(%.3f s in process), suite picker %.3f s, aubio %.3f s\n",
                ours.fSum / n, suite.fSum / n, aubio.fSum / n, ours.onsetSeconds / n, onsetsInProcess / n,
                suite.onsetSeconds / n, aubio.onsetSeconds / n);
}

void benchPyramid() {
    const fs::path file = fs::temp_directory_path() / "tl_bench_pyramid_5min.wav";
    if (!fs::exists(file) &&
        tl::runProcess({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.string(), "synth", "300", "pinknoise"})
                .exitCode != 0) {
        std::fprintf(stderr, "sox could not make %s\n", file.c_str());
        return;
    }
    const double megabytes = double(fs::file_size(file)) / 1e6;
    auto best = [](auto&& work) {
        double fastest = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            work();
            fastest = std::min(fastest, secondsSince(start));
        }
        return fastest;
    };
    const double read = best([&] {
        auto reader = tl::AudioFile::open(file);
        tl::AudioBuffer block(reader->processingFormat(), 16384);
        while (reader->read(block) > 0) {
        }
    });
    const double build = best([&] { (void)tl::buildPyramid(file, 256); });
    std::printf("\npyramid of %.1f MB: build %.0f MB/s, plain read %.0f MB/s (build/read time %.2f)\n", megabytes,
                megabytes / build, megabytes / read, build / read);

    // Pyramid, beats' mono mixdown and levels' stereo window: each reading the file, then one pass;
    // on the WAV and on a FLAC of it, whose decode costs more.
    const fs::path flac = fs::temp_directory_path() / "tl_bench_pyramid_5min.flac";
    if (!fs::exists(flac)) tl::runProcess({"sox", file.string(), flac.string()});
    for (const fs::path& source : {file, flac}) {
        if (!fs::exists(source)) continue;
        const double separate = best([&] {
            (void)tl::buildPyramid(source, 256);
            (void)VDSPBeatDetector::loadMonoSamples(source);
            (void)tl::DigitalEar::readStereoWindow(source, {}, {}, 3600);
        });
        const double shared = best([&] {
            tl::AnalysisDecodePass pass(source);
            tl::WaveformPyramidBuilder pyramid(256);
            VDSPBeatDetector::MonoSampleCollector mono;
            tl::DigitalEar::StereoWindowReader levels({}, {}, 3600);
            pass.add(pyramid);
            pass.add(mono);
            pass.add(levels);
            pass.run();
            (void)pyramid.take();
            (void)mono.take();
            (void)levels.take();
        });
        std::printf("pyramid + mono + levels of %s: three reads %.3f s, one shared pass %.3f s\n",
                    source.extension().c_str(), separate, shared);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--detect") {
        const auto result = VDSPBeatDetector().detect(argv[2]);
        std::printf("%.2f bpm\n", result.estimatedTempoBPM.value_or(0));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--onsets") {
        for (double t : ourOnsets(argv[2])) std::printf("%.6f\n", t);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--suite-onsets") {
        for (double t : suiteOnsets(argv[2])) std::printf("%.6f\n", t);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LOOPS_FOLDER   (render it with bench/analysis/render_drum_loops.py)\n", argv[0]);
        return 2;
    }
    benchLoops(fs::canonical("/proc/self/exe"), argv[1]);
    benchPyramid();
    return 0;
}
