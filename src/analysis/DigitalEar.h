#pragma once
// The listening analyses' view of a sound file: a window of it as two Float channels at 44.1 kHz,
// whatever the file's own rate and channel count (a mono file gives its channel twice).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisDecodePass.h"

namespace tl {
class AudioConverter;
}

namespace tl::DigitalEar {

constexpr double kRate = 44100;

struct StereoWindow {
    std::vector<float> left;
    std::vector<float> right;
    double start = 0;  // seconds from the start of the file to the window's first sample
};

// Reads at most the first maxSeconds of the file and answers the samples [from, max(from, to)),
// each bound turned into trunc(min(seconds · 44,100, length)) and clamped below at 0; an absent or
// non-finite bound is the start (from) or the read length (to). Throws MCPToolError
// "empty or unreadable: <name>" when nothing was read, and "the window <from>–<to> s is empty or
// shorter than 1024 samples" when the window holds 1,024 samples or fewer; the file reader's
// errors pass through.
StereoWindow readStereoWindow(const std::filesystem::path& path, std::optional<double> from,
                              std::optional<double> to, double maxSeconds);

// readStereoWindow as one consumer of a shared decode pass: it converts the blocks of the first
// maxSeconds to 44.1 kHz stereo and stops taking them once the window's end is in. take() answers
// the window or throws what readStereoWindow would (a read error of the pass passes through).
class StereoWindowReader : public DecodeConsumer {
public:
    StereoWindowReader(std::optional<double> from, std::optional<double> to, double maxSeconds);
    ~StereoWindowReader() override;
    void begin(const AudioFile& file) override;
    bool consume(const AudioBuffer& block) override;
    void finish(const End& end, std::exception_ptr failure) override;
    StereoWindow take();

private:
    bool convert(const AudioBuffer* input, bool last);

    std::optional<double> from_, to_;
    double maxSeconds_;
    size_t enough_ = SIZE_MAX;
    std::string name_;
    int64_t remaining_ = 0;
    std::unique_ptr<AudioConverter> converter_;
    std::unique_ptr<AudioBuffer> output_, part_;
    std::vector<float> left_, right_;
    bool done_ = false;
    std::exception_ptr failure_;
};

}  // namespace tl::DigitalEar

namespace tl {

// (l + r) · 0.5 in Float, over the shorter of the two.
std::vector<float> downmixToMono(const std::vector<float>& left, const std::vector<float>& right);

// Seconds an agent gave at `key` of a tool's arguments: a finite JSON number, capped at 1,000,000,
// a negative one read as 0; nothing when absent, of another type or not finite. Never throws.
std::optional<double> toolSeconds(const std::string& key, const nlohmann::json& arguments);

}  // namespace tl
