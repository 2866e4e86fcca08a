#pragma once
// One beat analysis of a sound file: how long the audio is, the tempo found and where the beats
// fall. The beat-analysis cache hands these out and keeps their JSON form as its disk entries; the
// detection service returns them. A plain value, shared freely between threads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct BeatAnalysisResult {
    double duration = 0;                      // seconds of analysed audio
    std::optional<double> estimatedTempoBPM;  // absent when no tempo was found
    std::vector<double> beatTimes;            // seconds from the start of the file

    // The empty result (duration 0, no tempo, no beats) stands for "nothing measured".
    BeatAnalysisResult() = default;
    // Keeps only the beat times that are finite and not negative, sorted ascending (duplicates
    // stay); the tempo and the duration are kept as given, unchecked.
    BeatAnalysisResult(std::optional<double> estimatedTempoBPM, std::vector<double> beatTimes, double duration);

    // Plain floating-point comparison: a not-a-number value never compares equal.
    bool operator==(const BeatAnalysisResult&) const = default;

    // Six lines for a person or an agent: the file's name, duration, tempo and every beat time,
    // numbers written with a point whatever the locale.
    std::string textReport(const std::filesystem::path& file) const;
};

// The JSON form, written compactly in field order ({"duration":2,"estimatedTempoBPM":120,
// "beatTimes":[0,0.5]}), the tempo left out when absent. Throws tl::Error when a number is not
// finite, since JSON cannot hold it.
std::string encodeBeatAnalysis(const BeatAnalysisResult& result);

// Reads the JSON form: keys in any order, unknown keys ignored, a null tempo read as none; the
// record is taken as written (beat times neither filtered nor sorted). Throws tl::Error naming
// what is wrong when the text is not that form.
BeatAnalysisResult decodeBeatAnalysis(std::string_view json);

}  // namespace tl
