// Which group of lanes carries the energy in each section of a song.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"

namespace tl::AnalysisSuite {

Report sectionBalance(const std::vector<Lane>& lanes, const std::vector<Group>& groups,
                      const std::vector<Section>& sections) {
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
                const double to = section.end - lane.offset;
                if (!(to > from + 0.02)) continue;  // the lane has not played 20 ms by the section's end
                const auto window = DigitalEar::readStereoWindow(lane.path, from, to, 3600);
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
