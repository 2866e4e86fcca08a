#include "analysis/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "mcp/MCPTool.h"

namespace tl::LoudnessMeter {
namespace {

// One second-order section in direct form I.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The K-weighting of broadcast loudness (a high shelf for the head, then a high pass), with its
// coefficients worked out for the file's own rate rather than tabulated at 48 kHz.
std::pair<Biquad, Biquad> kWeighting(double rate) {
    Biquad shelf;
    {
        const double f0 = 1681.974450955533, gainDB = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(M_PI * f0 / rate);
        const double vh = std::pow(10.0, gainDB / 20);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2 * (k * k - 1) / a0;
        shelf.a2 = (1 - k / q + k * k) / a0;
    }
    Biquad highPass;
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(M_PI * f0 / rate);
        const double a0 = 1 + k / q + k * k;
        highPass.b0 = 1;
        highPass.b1 = -2;
        highPass.b2 = 1;
        highPass.a1 = 2 * (k * k - 1) / a0;
        highPass.a2 = (1 - k / q + k * k) / a0;
    }
    return {shelf, highPass};
}

double loudnessOf(double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); }

// Mean squares of windows of `length` steps, one window starting at every step.
std::vector<double> windows(const std::vector<double>& stepSums, size_t length, double samplesPerStep) {
    std::vector<double> out;
    if (stepSums.size() < length) return out;
    double sum = 0;
    for (size_t i = 0; i < stepSums.size(); ++i) {
        sum += stepSums[i];
        if (i >= length) sum -= stepSums[i - length];
        if (i + 1 >= length) out.push_back(std::max(0.0, sum) / (samplesPerStep * double(length)));
    }
    return out;
}

// Gated mean of window mean squares: the absolute gate at −70 LUFS, then a relative gate
// `relativeLU` under the loudness of what passed it. Empty when nothing passes.
std::vector<double> gated(const std::vector<double>& meanSquares, double relativeLU) {
    std::vector<double> loud;
    for (double ms : meanSquares)
        if (ms > 0 && loudnessOf(ms) > -70) loud.push_back(ms);
    if (loud.empty()) return loud;
    double mean = 0;
    for (double ms : loud) mean += ms;
    const double threshold = loudnessOf(mean / double(loud.size())) + relativeLU;
    std::vector<double> kept;
    for (double ms : loud)
        if (loudnessOf(ms) > threshold) kept.push_back(ms);
    return kept;
}

}  // namespace

struct Collector::State {
    std::string name;
    uint32_t channels = 0;
    std::vector<std::pair<Biquad, Biquad>> filters;
    // Sums of K-weighted squares (channels added) per 100 ms step.
    int64_t samplesPerStep = 1;
    std::vector<double> stepSums;
    double stepSum = 0;
    int64_t inStep = 0;
    double peak = 0, rawSquares = 0;
    int64_t frames = 0;
    bool failed = false;
};

Collector::Collector() : state_(std::make_unique<State>()) {}
Collector::~Collector() = default;

void Collector::begin(const AudioFile& file) {
    State& s = *state_;
    s.name = file.path().filename().string();
    const AudioFormat format = file.processingFormat();
    s.channels = format.channelCount;
    if (!(format.sampleRate > 0) || s.channels == 0 || file.length() <= 0) throw MCPToolError("no audio data in " + s.name);
    s.filters.assign(s.channels, kWeighting(format.sampleRate));
    s.samplesPerStep = std::max<int64_t>(1, std::llround(format.sampleRate / 10));
}

bool Collector::consume(const AudioBuffer& block) {
    State& s = *state_;
    const uint32_t frames = block.frameLength();
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < s.channels; ++c) {
            const double x = block.channel(c)[i];
            s.peak = std::max(s.peak, std::fabs(x));
            s.rawSquares += x * x;
            const double y = s.filters[c].second.process(s.filters[c].first.process(x));
            s.stepSum += y * y;
        }
        if (++s.inStep == s.samplesPerStep) {
            s.stepSums.push_back(s.stepSum);
            s.stepSum = 0;
            s.inStep = 0;
        }
    }
    s.frames += frames;
    return true;
}

void Collector::finish(const End& end, std::exception_ptr failure) {
    // A file cut short or unreadable is measured as no audio, whatever the reader said.
    state_->failed = failure || end.readError || end.stopped;
}

Measurement Collector::take() {
    State& s = *state_;
    if (s.failed || s.frames == 0) throw MCPToolError("no audio data in " + s.name);
    std::vector<double> stepSums = s.stepSums;
    // A sound shorter than one 400 ms block is measured as that block, its tail silent.
    if (s.inStep > 0) stepSums.push_back(s.stepSum);
    while (stepSums.size() < 4) stepSums.push_back(0);

    Measurement m;
    const double perStep = double(s.samplesPerStep);
    const std::vector<double> blocks = gated(windows(stepSums, 4, perStep), -10);
    if (blocks.empty()) {
        m.lufs = -70;
    } else {
        double mean = 0;
        for (double ms : blocks) mean += ms;
        m.lufs = loudnessOf(mean / double(blocks.size()));
    }

    std::vector<double> shortTerm = gated(windows(stepSums, 30, perStep), -20);
    if (shortTerm.size() >= 2) {
        std::sort(shortTerm.begin(), shortTerm.end());
        const auto at = [&](double fraction) {
            return loudnessOf(shortTerm[size_t(std::lround(fraction * double(shortTerm.size() - 1)))]);
        };
        m.lra = at(0.95) - at(0.10);
    }

    const double rms = std::sqrt(s.rawSquares / double(s.frames * s.channels));
    m.peakDB = s.peak > 0 ? 20 * std::log10(s.peak) : -std::numeric_limits<double>::infinity();
    m.crestDB = (s.peak > 0 && rms > 0) ? 20 * std::log10(s.peak / rms) : 0;
    return m;
}

Measurement measure(const std::filesystem::path& url) {
    const std::string noAudio = "no audio data in " + url.filename().string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(url, ec)) throw MCPToolError(noAudio);
    std::unique_ptr<AnalysisDecodePass> pass;
    try {
        pass = std::make_unique<AnalysisDecodePass>(url);
    } catch (const std::exception&) {
        throw MCPToolError(noAudio);
    }
    Collector collector;
    pass->add(collector);
    pass->run();
    return collector.take();
}

}  // namespace tl::LoudnessMeter
