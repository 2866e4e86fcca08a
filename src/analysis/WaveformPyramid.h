#pragma once
// The overview the audio editor draws a sound from at every zoom: for each run of samplesPerPeak
// frames the smallest and largest sample, once for all channels mixed and once per channel, all
// scaled by one factor so that the file's loudest sample reads as 1. Only one level is stored;
// coarser views are reduced from it on request. Mixed minima are never above 0 and mixed maxima
// never below 0; per-channel values are not clamped.
//
// Invariants of a built pyramid: mins, maxs and every channel array share one length P (the peak
// count); there are channelCount channel arrays of each kind; peak i covers frames
// [i·samplesPerPeak, (i+1)·samplesPerPeak) and only the last may cover fewer.
//
// A pyramid is a plain value: queries are pure and may run on any thread.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <stop_token>
#include <vector>

#include "analysis/AnalysisDecodePass.h"
#include "platform/Error.h"

namespace tl {

// The build's own failures: code −1 "Empty audio", code −2 "Can't allocate buffer", both of the
// domain "Tonalith.Waveform".
class WaveformError : public Error {
public:
    enum Code : int { emptyAudio = -1, cannotAllocateBuffer = -2 };
    explicit WaveformError(Code code);
    Code code() const { return code_; }
    static constexpr const char* domain = "Tonalith.Waveform";

private:
    Code code_;
};

// Thrown by a build whose stop token was triggered, before its next read.
class WaveformBuildCancelled : public Error {
public:
    WaveformBuildCancelled() : Error("The waveform build was cancelled") {}
};

struct WaveformPyramid {
    std::vector<float> mins;
    std::vector<float> maxs;
    std::vector<std::vector<float>> channelMins;
    std::vector<std::vector<float>> channelMaxs;
    int64_t channelCount = 0;
    int64_t samplesPerPeak = 0;
    double sampleRate = 0;  // Hz
    double duration = 0;    // seconds: the declared length in frames / sampleRate

    // Two arrays of equal length: the minima and maxima of a reduction, or both empty.
    struct MinMax {
        std::vector<float> mins;
        std::vector<float> maxs;
    };

    int64_t peakCount() const { return static_cast<int64_t>(maxs.size()); }

    // The mixed peaks over the window [from, to] seconds reduced to `count` columns.
    MinMax minMax(int64_t count, double from, double to) const;
    // The same for one channel; a channel index outside the channel arrays reads the mixed peaks.
    MinMax minMax(int64_t channel, int64_t count, double from, double to) const;
    // The whole pyramid reduced to `count` bins (mixed values).
    MinMax resampled(int64_t count) const;
    // Per bin of resampled(count): the larger of |min| and |max|.
    std::vector<float> absolutePeaks(int64_t count) const;
    // absolutePeaks for a count of `width` rounded half away from zero, at least 1.
    std::vector<float> absolutePeaks(double width) const;

    // Bytes held by the value's arrays (what a cache of pyramids weighs it by).
    size_t byteSize() const;
};

// Keys "mins", "maxs", "channelMins", "channelMaxs", "channelCount", "samplesPerPeak",
// "sampleRate", "duration"; all required on reading (nlohmann::json::exception otherwise).
void to_json(nlohmann::json& json, const WaveformPyramid& pyramid);
void from_json(const nlohmann::json& json, WaveformPyramid& pyramid);

// Frames per peak for a file of `frames` frames when `requested` are asked for: 1 below 8192
// frames (or when requested < 1), else min(requested, frames / 8192), so a long file keeps at
// least 8192 peaks.
int64_t framesPerPeak(int64_t frames, int64_t requested);

// Reads the whole file on the caller's thread. Throws the reader's opening error unchanged,
// WaveformError, or WaveformBuildCancelled when `stop` was requested before a read. A read that
// fails part-way ends the build with the peaks gathered so far; the duration still follows the
// declared length.
WaveformPyramid buildPyramid(const std::filesystem::path& file, int64_t samplesPerPeak, std::stop_token stop = {});

// The same build as one consumer of a shared decode pass: buildPyramid is this with a pass of its
// own. take() answers the pyramid or throws what buildPyramid would.
class WaveformPyramidBuilder : public DecodeConsumer {
public:
    explicit WaveformPyramidBuilder(int64_t samplesPerPeak);
    ~WaveformPyramidBuilder() override;
    void begin(const AudioFile& file) override;
    bool consume(const AudioBuffer& block) override;
    void finish(const End& end, std::exception_ptr failure) override;
    WaveformPyramid take();

private:
    struct Run;
    int64_t requested_;
    std::unique_ptr<Run> run_;
    std::exception_ptr failure_;
};

}  // namespace tl
