#include "analysis/AudioDescriptors.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <vector>

#include "audio/MonoSamples.h"
#include "mcp/MCPTool.h"
#include "px/RealFFT.h"

namespace tl {

namespace {

constexpr double kMaxSeconds = 120;
constexpr size_t kFrame = 4096;
constexpr size_t kHop = 2048;
constexpr size_t kBins = kFrame / 2;
constexpr size_t kStrongestBins = 16;
constexpr double kBinHz = kMonoSampleRate / kFrame;  // 10.7666015625

double roundTenth(double value) { return std::round(value * 10) / 10; }

// 0…100 scores: below 100 they are floored at 0 (minus infinity from a zero centroid included)
// and rounded; 100 or more, and not-a-number, read as exactly 100.
double score(double value) {
    if (value < 100) return roundTenth(std::max(0.0, value));
    return 100;
}

struct Spectral {
    double weight = 0;     // W: the sum of every frame's magnitude sum
    double centroid = 0;   // C
    double flatness = 0;   // F
    double peakiness = 0;  // H
};

Spectral measureFrames(const std::vector<float>& samples) {
    std::unique_ptr<px::RealFFT> fft;
    try {
        fft = std::make_unique<px::RealFFT>(kFrame);
    } catch (const std::exception&) {
        throw MCPToolError("FFT setup failed");
    }
    std::vector<float> window(kFrame);
    for (size_t n = 0; n < kFrame; ++n)
        window[n] = float(0.5 * (1 - std::cos(2 * std::numbers::pi * double(n) / kFrame)));
    std::vector<float> frame(kFrame), real(kBins), imag(kBins), magnitude(kBins), sorted(kBins);

    Spectral sums;
    for (size_t start = 0; start + kFrame <= samples.size(); start += kHop) {
        for (size_t n = 0; n < kFrame; ++n) frame[n] = samples[start + n] * window[n];
        fft->forward(frame.data(), real.data(), imag.data());
        for (size_t k = 0; k < kBins; ++k) magnitude[k] = std::sqrt(real[k] * real[k] + imag[k] * imag[k]);
        magnitude[0] = 0;  // DC and Nyquist share bin 0; neither takes part

        float energy = 0;
        float weightedBins = 0;
        float logSum = 0;
        for (size_t k = 0; k < kBins; ++k) {
            energy += magnitude[k];
            weightedBins += magnitude[k] * float(k);
        }
        if (energy <= 1e-6f) continue;
        for (size_t k = 1; k < kBins; ++k) logSum += std::log(magnitude[k] + 1e-9f);

        const double e = energy;
        const double centroid = double(weightedBins) * kBinHz / e;
        const double geometric = std::exp(double(logSum) / double(kBins - 1));
        const double arithmetic = e * (1.0 / kBins);
        const double flatness = geometric / std::max(1e-9, arithmetic);
        sorted = magnitude;
        std::partial_sort(sorted.begin(), sorted.begin() + kStrongestBins, sorted.end(), std::greater<float>());
        float strongest = 0;
        for (size_t k = 0; k < kStrongestBins; ++k) strongest += sorted[k];
        const double peakiness = strongest / e;

        sums.weight += e;
        sums.centroid += centroid * e;
        sums.flatness += flatness * e;
        sums.peakiness += peakiness * e;
    }
    return sums;
}

}  // namespace

AudioDescriptors AudioDescriptors::compute(const std::filesystem::path& file) {
    const std::vector<float> samples = readMonoSamples(file, kMaxSeconds);
    // A sound shorter than one whole frame has no spectral values at all: it is too short to
    // describe, not silent, whatever it holds (this also covers 1024 samples or fewer).
    if (samples.size() < kFrame) throw MCPToolError("too short to describe");

    float peak = 0;
    double squares = 0;
    for (float s : samples) {
        peak = std::max(peak, std::fabs(s));
        squares += double(s) * double(s);
    }
    const double rms = std::sqrt(squares / double(samples.size()));
    const double peakDb = 20 * std::log10(std::max(1e-9, double(peak)));
    const double rmsDb = 20 * std::log10(std::max(1e-9, rms));

    const Spectral sums = measureFrames(samples);
    if (!(sums.weight > 0)) throw MCPToolError("silent file");

    AudioDescriptors d;
    d.durationSeconds = double(samples.size()) / kMonoSampleRate;
    d.peakDb = roundTenth(peakDb);
    d.rmsDb = roundTenth(rmsDb);
    d.crestDb = roundTenth(peakDb - rmsDb);
    d.brightness = score(100 * std::log2(sums.centroid / sums.weight / 100) / std::log2(100.0));
    d.noisiness = score(100 * sums.flatness / sums.weight);
    d.harmonicity = score(100 * sums.peakiness / sums.weight);
    return d;
}

void to_json(nlohmann::json& j, const AudioDescriptors& d) {
    j = {{"durationSeconds", d.durationSeconds}, {"peakDb", d.peakDb},         {"rmsDb", d.rmsDb},
         {"crestDb", d.crestDb},                 {"brightness", d.brightness}, {"noisiness", d.noisiness},
         {"harmonicity", d.harmonicity}};
    if (d.bpm) j["bpm"] = *d.bpm;
    if (d.key) j["key"] = *d.key;
    if (d.keyConfidence) j["keyConfidence"] = *d.keyConfidence;
}

void from_json(const nlohmann::json& j, AudioDescriptors& d) {
    if (!j.is_object()) throw Error("descriptors: not an object");
    auto measured = [&](const char* key) {
        const auto found = j.find(key);
        if (found == j.end() || !found->is_number()) throw Error(std::string("descriptors: no number for ") + key);
        return found->get<double>();
    };
    auto optionalNumber = [&](const char* key) -> std::optional<double> {
        const auto found = j.find(key);
        if (found == j.end() || found->is_null()) return std::nullopt;
        if (!found->is_number()) throw Error(std::string("descriptors: ") + key + " is not a number");
        return found->get<double>();
    };
    AudioDescriptors out;
    out.durationSeconds = measured("durationSeconds");
    out.peakDb = measured("peakDb");
    out.rmsDb = measured("rmsDb");
    out.crestDb = measured("crestDb");
    out.brightness = measured("brightness");
    out.noisiness = measured("noisiness");
    out.harmonicity = measured("harmonicity");
    out.bpm = optionalNumber("bpm");
    out.keyConfidence = optionalNumber("keyConfidence");
    if (const auto key = j.find("key"); key != j.end() && !key->is_null()) {
        if (!key->is_string()) throw Error("descriptors: key is not a text");
        out.key = key->get<std::string>();
    }
    d = std::move(out);
}

}  // namespace tl
