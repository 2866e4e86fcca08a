#include "analysis/WaveformPyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <nlohmann/json.hpp>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"

namespace tl {

namespace {

constexpr int64_t kMinimumPeaks = 8192;
// A build refuses peaks so wide that 64 of them would not fit one read of the reader.
constexpr int64_t kPeaksPerRead = 64;

const char* waveformMessage(WaveformError::Code code) {
    return code == WaveformError::emptyAudio ? "Empty audio" : "Can't allocate buffer";
}

// Smallest and largest of a run, eight samples a step in two four-float vectors (min and max give
// the same values in any order); a lane takes a sample only when it is strictly beyond it, as the
// scalar tail does.
using FourFloats = float __attribute__((vector_size(16)));

void runMinMax(const float* samples, int64_t count, float& low, float& high) {
    float lo = samples[0];
    float hi = samples[0];
    int64_t i = 0;
    if (count >= 8) {
        FourFloats lo0 = {lo, lo, lo, lo}, lo1 = lo0, hi0 = lo0, hi1 = lo0;
        for (; i + 8 <= count; i += 8) {
            FourFloats a;
            FourFloats b;
            std::memcpy(&a, samples + i, sizeof a);
            std::memcpy(&b, samples + i + 4, sizeof b);
            lo0 = a < lo0 ? a : lo0;
            lo1 = b < lo1 ? b : lo1;
            hi0 = a > hi0 ? a : hi0;
            hi1 = b > hi1 ? b : hi1;
        }
        for (int l = 0; l < 4; ++l) {
            lo = std::min({lo, lo0[l], lo1[l]});
            hi = std::max({hi, hi0[l], hi1[l]});
        }
    }
    for (; i < count; ++i) {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
    }
    low = lo;
    high = hi;
}

// The window reduction shared by minMax and resampled: columns [lo, hi) of peaks per column when
// there are at least as many peaks as columns, else each column repeats one peak.
WaveformPyramid::MinMax reduce(const std::vector<float>& mins, const std::vector<float>& maxs, int64_t a, int64_t b,
                               int64_t count) {
    WaveformPyramid::MinMax out;
    out.mins.resize(static_cast<size_t>(count));
    out.maxs.resize(static_cast<size_t>(count));
    const int64_t width = b - a;
    if (width >= count) {
        const double step = static_cast<double>(width) / static_cast<double>(count);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t lo = a + static_cast<int64_t>(static_cast<double>(i) * step);
            int64_t hi = std::min(a + static_cast<int64_t>(static_cast<double>(i + 1) * step), b);
            hi = std::max(hi, lo + 1);
            out.mins[static_cast<size_t>(i)] = *std::min_element(mins.begin() + lo, mins.begin() + hi);
            out.maxs[static_cast<size_t>(i)] = *std::max_element(maxs.begin() + lo, maxs.begin() + hi);
        }
    } else {
        for (int64_t i = 0; i < count; ++i) {
            const auto peak = static_cast<size_t>(a + std::min(i * width / count, width - 1));
            out.mins[static_cast<size_t>(i)] = mins[peak];
            out.maxs[static_cast<size_t>(i)] = maxs[peak];
        }
    }
    return out;
}

WaveformPyramid::MinMax window(const std::vector<float>& mins, const std::vector<float>& maxs, double duration,
                               int64_t count, double from, double to) {
    const auto peaks = static_cast<int64_t>(std::min(mins.size(), maxs.size()));
    if (peaks == 0 || count <= 0 || !(duration > 0)) return {};
    const double start = std::max(std::min(from, duration), 0.0);
    const double end = std::min(to, duration);
    if (!(start < end)) return {};
    const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(start / duration * static_cast<double>(peaks)));
    const int64_t b = std::min(static_cast<int64_t>(end / duration * static_cast<double>(peaks)) + 1, peaks);
    if (b - a < 1) return {};
    return reduce(mins, maxs, a, b, count);
}

std::vector<float> numbers(const nlohmann::json& array, const std::string& key) {
    if (!array.is_array()) throw nlohmann::json::type_error::create(302, key + " is not an array", &array);
    std::vector<float> out;
    out.reserve(array.size());
    for (const auto& value : array) {
        if (!value.is_number()) throw nlohmann::json::type_error::create(302, key + " holds a non-number", &value);
        out.push_back(value.get<float>());
    }
    return out;
}

std::vector<std::vector<float>> numberArrays(const nlohmann::json& json, const char* key) {
    const auto& array = json.at(key);
    if (!array.is_array()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not an array", &array);
    std::vector<std::vector<float>> out;
    for (const auto& channel : array) out.push_back(numbers(channel, key));
    return out;
}

int64_t integer(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number_integer()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not an integer", &value);
    return value.get<int64_t>();
}

double real(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not a number", &value);
    return value.get<double>();
}

}  // namespace

WaveformError::WaveformError(Code code) : Error(waveformMessage(code)), code_(code) {}

WaveformPyramid::MinMax WaveformPyramid::minMax(int64_t count, double from, double to) const {
    return window(mins, maxs, duration, count, from, to);
}

WaveformPyramid::MinMax WaveformPyramid::minMax(int64_t channel, int64_t count, double from, double to) const {
    if (channel >= 0 && static_cast<size_t>(channel) < channelMins.size() &&
        static_cast<size_t>(channel) < channelMaxs.size()) {
        return window(channelMins[static_cast<size_t>(channel)], channelMaxs[static_cast<size_t>(channel)], duration,
                      count, from, to);
    }
    return window(mins, maxs, duration, count, from, to);
}

WaveformPyramid::MinMax WaveformPyramid::resampled(int64_t count) const {
    const auto peaks = static_cast<int64_t>(std::min(mins.size(), maxs.size()));
    if (peaks == 0 || count < 1) return {};
    return reduce(mins, maxs, 0, peaks, count);
}

std::vector<float> WaveformPyramid::absolutePeaks(int64_t count) const {
    const MinMax bins = resampled(count);
    std::vector<float> out(bins.maxs.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = std::max(std::fabs(bins.mins[i]), std::fabs(bins.maxs[i]));
    return out;
}

std::vector<float> WaveformPyramid::absolutePeaks(double width) const {
    const double rounded = std::round(width);
    return absolutePeaks(rounded >= 1 ? static_cast<int64_t>(std::min(rounded, 1e15)) : int64_t{1});
}

size_t WaveformPyramid::byteSize() const {
    size_t floats = mins.size() + maxs.size();
    for (const auto& array : channelMins) floats += array.size();
    for (const auto& array : channelMaxs) floats += array.size();
    return sizeof(WaveformPyramid) + floats * sizeof(float);
}

void to_json(nlohmann::json& json, const WaveformPyramid& pyramid) {
    json = nlohmann::json{{"mins", pyramid.mins},
                          {"maxs", pyramid.maxs},
                          {"channelMins", pyramid.channelMins},
                          {"channelMaxs", pyramid.channelMaxs},
                          {"channelCount", pyramid.channelCount},
                          {"samplesPerPeak", pyramid.samplesPerPeak},
                          {"sampleRate", pyramid.sampleRate},
                          {"duration", pyramid.duration}};
}

void from_json(const nlohmann::json& json, WaveformPyramid& pyramid) {
    WaveformPyramid read;
    read.mins = numbers(json.at("mins"), "mins");
    read.maxs = numbers(json.at("maxs"), "maxs");
    read.channelMins = numberArrays(json, "channelMins");
    read.channelMaxs = numberArrays(json, "channelMaxs");
    read.channelCount = integer(json, "channelCount");
    read.samplesPerPeak = integer(json, "samplesPerPeak");
    read.sampleRate = real(json, "sampleRate");
    read.duration = real(json, "duration");
    pyramid = std::move(read);
}

int64_t framesPerPeak(int64_t frames, int64_t requested) {
    if (requested < 1 || frames < kMinimumPeaks) return 1;
    return std::min(requested, frames / kMinimumPeaks);
}

// The running state of one build: the peak being gathered and the arrays being filled.
struct WaveformPyramidBuilder::Run {
    WaveformPyramid pyramid;
    int64_t perPeak = 1;
    int64_t peaks = 0;
    size_t channels = 0;
    int64_t k = 0;
    int64_t gathered = 0;  // frames already in the unfinished peak
    float runMin = 0;
    float runMax = 0;
    std::vector<float> channelRunMin;
    std::vector<float> channelRunMax;
    float absolute = 0;

    // Folds frames [offset, offset + count) of the block into the running values.
    void gather(const AudioBuffer& block, int64_t offset, int64_t count) {
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (size_t c = 0; c < channels; ++c) {
            float lo = 0;
            float hi = 0;
            runMinMax(block.channel(static_cast<uint32_t>(c)) + offset, count, lo, hi);
            if (gathered == 0) {
                channelRunMin[c] = lo;
                channelRunMax[c] = hi;
            } else {
                channelRunMin[c] = std::min(channelRunMin[c], lo);
                channelRunMax[c] = std::max(channelRunMax[c], hi);
            }
            low = std::min(low, lo);
            high = std::max(high, hi);
        }
        runMin = std::min({runMin, 0.0f, low});
        runMax = std::max({runMax, 0.0f, high});
        gathered += count;
    }

    void store() {
        const auto at = static_cast<size_t>(k);
        pyramid.mins[at] = runMin;
        pyramid.maxs[at] = runMax;
        for (size_t c = 0; c < channels; ++c) {
            pyramid.channelMins[c][at] = channelRunMin[c];
            pyramid.channelMaxs[c][at] = channelRunMax[c];
        }
        absolute = std::max({absolute, std::fabs(runMin), std::fabs(runMax)});
        gathered = 0;
        runMin = runMax = 0;
        std::fill(channelRunMin.begin(), channelRunMin.end(), 0.0f);
        std::fill(channelRunMax.begin(), channelRunMax.end(), 0.0f);
        ++k;
    }
};

WaveformPyramidBuilder::WaveformPyramidBuilder(int64_t samplesPerPeak) : requested_(samplesPerPeak) {}

WaveformPyramidBuilder::~WaveformPyramidBuilder() = default;

void WaveformPyramidBuilder::begin(const AudioFile& file) {
    const AudioFormat format = file.processingFormat();
    const int64_t length = file.length();
    if (length <= 0 || !(format.sampleRate > 0)) throw WaveformError(WaveformError::emptyAudio);

    auto run = std::make_unique<Run>();
    run->perPeak = framesPerPeak(length, requested_);
    if (run->perPeak * kPeaksPerRead > std::numeric_limits<uint32_t>::max())
        throw WaveformError(WaveformError::cannotAllocateBuffer);
    run->channels = static_cast<size_t>(format.channelCount);
    run->peaks = (length + run->perPeak - 1) / run->perPeak;
    WaveformPyramid& pyramid = run->pyramid;
    try {
        pyramid.mins.assign(static_cast<size_t>(run->peaks), 0.0f);
        pyramid.maxs.assign(static_cast<size_t>(run->peaks), 0.0f);
        pyramid.channelMins.assign(run->channels, std::vector<float>(static_cast<size_t>(run->peaks), 0.0f));
        pyramid.channelMaxs.assign(run->channels, std::vector<float>(static_cast<size_t>(run->peaks), 0.0f));
    } catch (const std::bad_alloc&) {
        throw WaveformError(WaveformError::cannotAllocateBuffer);
    } catch (const std::length_error&) {
        throw WaveformError(WaveformError::cannotAllocateBuffer);
    }
    run->channelRunMin.assign(run->channels, 0.0f);
    run->channelRunMax.assign(run->channels, 0.0f);
    pyramid.channelCount = static_cast<int64_t>(run->channels);
    pyramid.samplesPerPeak = run->perPeak;
    pyramid.sampleRate = format.sampleRate;
    pyramid.duration = static_cast<double>(length) / format.sampleRate;
    run_ = std::move(run);
}

bool WaveformPyramidBuilder::consume(const AudioBuffer& block) {
    Run& r = *run_;
    const int64_t delivered = block.frameLength();
    if (r.channels == 0) return false;
    int64_t offset = 0;
    if (r.gathered > 0) {
        const int64_t take = std::min(r.perPeak - r.gathered, delivered);
        r.gather(block, 0, take);
        if (r.gathered >= r.perPeak) r.store();
        offset = take;
    }
    while (offset + r.perPeak <= delivered && r.k < r.peaks) {
        r.gather(block, offset, r.perPeak);
        r.store();
        offset += r.perPeak;
    }
    if (offset < delivered && r.k < r.peaks) r.gather(block, offset, delivered - offset);
    return r.k < r.peaks;
}

void WaveformPyramidBuilder::finish(const End& end, std::exception_ptr failure) {
    failure_ = failure;
    if (failure_ || !run_) return;
    Run& r = *run_;
    // Stopped while peaks were still missing; a read error instead keeps the peaks gathered so far
    // (a damaged tail).
    if (end.stopped && r.k < r.peaks) {
        failure_ = std::make_exception_ptr(WaveformBuildCancelled());
        return;
    }
    if (r.gathered > 0 && r.k < r.peaks) r.store();
    WaveformPyramid& pyramid = r.pyramid;
    if (r.k < r.peaks) {
        const auto kept = static_cast<size_t>(r.k);
        pyramid.mins.resize(kept);
        pyramid.maxs.resize(kept);
        for (auto& array : pyramid.channelMins) array.resize(kept);
        for (auto& array : pyramid.channelMaxs) array.resize(kept);
    }
    if (r.absolute > 0) {
        const float scale = 1.0f / r.absolute;
        auto multiply = [scale](std::vector<float>& array) {
            for (float& value : array) value *= scale;
        };
        multiply(pyramid.mins);
        multiply(pyramid.maxs);
        for (auto& array : pyramid.channelMins) multiply(array);
        for (auto& array : pyramid.channelMaxs) multiply(array);
    }
}

WaveformPyramid WaveformPyramidBuilder::take() {
    if (failure_) std::rethrow_exception(failure_);
    if (!run_) throw WaveformError(WaveformError::emptyAudio);
    return std::move(run_->pyramid);
}

WaveformPyramid buildPyramid(const std::filesystem::path& file, int64_t samplesPerPeak, std::stop_token stop) {
    AnalysisDecodePass pass(file);
    WaveformPyramidBuilder builder(samplesPerPeak);
    pass.add(builder);
    pass.run(stop);
    return builder.take();
}

}  // namespace tl
