// Which group of lanes carries the energy in each section of a song.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"
#include "audio/AudioFile.h"
#include "platform/Error.h"

namespace tl::AnalysisSuite {

namespace {

constexpr double kMaxSeconds = 3600;
// Seconds of overlap the window reader needs: more than 1,024 samples at 44.1 kHz, with a margin
// for the rounding of a resampled length.
constexpr double kShortestOverlap = 0.025;

}  // namespace

std::optional<double> soundSeconds(const std::filesystem::path& path) {
    try {
        const auto file = AudioFile::open(path);
        const double rate = file->processingFormat().sampleRate;
        if (!(rate > 0)) return std::nullopt;
        return double(file->length()) / rate;
    } catch (const Error&) {
        return std::nullopt;  // not audio: callers treat the file as having no length
    }
}

Report sectionBalance(const std::vector<Lane>& lanes, const std::vector<Group>& groups,
                      const std::vector<Section>& sections) {
    // Seconds of each lane's file the window reader can give (at most the first hour); nothing
    // when it does not open as audio, and the window reader then says why in its own words.
    std::vector<std::optional<std::optional<double>>> lengths(lanes.size());
    const auto lengthOf = [&](size_t index) -> std::optional<double> {
        if (!lengths[index]) lengths[index] = soundSeconds(lanes[index].path);
        if (!*lengths[index]) return std::nullopt;
        return std::min(**lengths[index], kMaxSeconds);
    };
    Report entries = Report::array();
    for (const Section& section : sections) {
        if (!(section.end > section.start + 0.05)) continue;

        std::vector<double> power;
        for (const Group& group : groups) {
            double energy = 0;
            size_t longest = 0;
            for (int index : group.lanes) {
                const Lane& lane = lanes[size_t(index)];
                std::error_code error;
                if (!std::filesystem::exists(lane.path, error)) continue;
                const double from = std::max(section.start - lane.offset, 0.0);
                double to = section.end - lane.offset;
                if (!(to > from + 0.02)) continue;  // the lane has not played 20 ms by the section's end
                // A lane that has ended before the section (or plays too little of it to
                // measure) is silent there; reading past its end would fail the whole song.
                if (const auto length = lengthOf(size_t(index))) {
                    to = std::min(to, *length);
                    if (!(to > from + kShortestOverlap)) continue;
                }
                const auto window = DigitalEar::readStereoWindow(lane.path, from, to, kMaxSeconds);
                const double gain = std::pow(10.0, lane.gainDb / 10);
                const size_t n = std::min(window.left.size(), window.right.size());
                for (size_t i = 0; i < n; ++i) {
                    const double m = double(window.left[i] + window.right[i]) * 0.5;
                    energy += m * m * gain;
                }
                longest = std::max(longest, window.left.size());
            }
            power.push_back(longest > 0 ? energy / double(longest) : 0);
        }

        double total = 0;
        for (double p : power) total += p;
        Report groupEntries = Report::array();
        std::string leads;
        double loudest = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            const double level = rounded(power[g] >= 1e-12 ? 10 * std::log10(power[g]) : -120, 1);
            groupEntries.push_back({{"group", groups[g].name},
                                    {"levelDb", level},
                                    {"share", rounded(total > 0 ? power[g] / total * 100 : 0, 1)}});
            if (g == 0 || level > loudest) {
                loudest = level;
                leads = groups[g].name;
            }
        }
        entries.push_back({{"section", section.name},
                           {"start", section.start},
                           {"end", section.end},
                           {"groups", groupEntries},
                           {"leads", leads}});
    }
    return {{"sections", entries},
            {"note", "levelDb is the group's mean power over the section in dBFS (lane gains applied), share its "
                     "percentage of all the groups' energy there \u2014 energy, not what the ear hears; ear_balance is the "
                     "heard version"}};
}

}  // namespace tl::AnalysisSuite
