#pragma once
// The listening analyses' view of a sound file: a window of it as two Float channels at 44.1 kHz,
// whatever the file's own rate and channel count (a mono file gives its channel twice).
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace tl::DigitalEar

namespace tl {

// (l + r) · 0.5 in Float, over the shorter of the two.
std::vector<float> downmixToMono(const std::vector<float>& left, const std::vector<float>& right);

// Seconds an agent gave at `key` of a tool's arguments: a finite JSON number, capped at 1,000,000,
// a negative one read as 0; nothing when absent, of another type or not finite. Never throws.
std::optional<double> toolSeconds(const std::string& key, const nlohmann::json& arguments);

}  // namespace tl
