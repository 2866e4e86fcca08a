#include "analysis/beats/BeatAnalysisResult.h"

#include <algorithm>
#include <cmath>

#include "platform/Error.h"
#include "platform/JsonWriter.h"
#include "platform/NumberText.h"

namespace tl {

BeatAnalysisResult::BeatAnalysisResult(std::optional<double> tempo, std::vector<double> times, double seconds)
    : duration(seconds), estimatedTempoBPM(tempo) {
    // Negative zero passes (it is not below zero) and sorts as zero.
    std::erase_if(times, [](double t) { return !std::isfinite(t) || t < 0; });
    std::stable_sort(times.begin(), times.end());
    beatTimes = std::move(times);
}

std::string BeatAnalysisResult::textReport(const std::filesystem::path& file) const {
    std::string beats;
    for (size_t i = 0; i < beatTimes.size(); ++i) {
        if (i > 0) beats += ", ";
        beats += fixedNumberText(beatTimes[i], 3);
    }
    const std::string tempo = estimatedTempoBPM ? fixedNumberText(*estimatedTempoBPM, 1) : "Unknown";
    return "[Audio Analysis Data]\nFile Name: " + file.filename().string() + "\nTotal Duration: " +
           fixedNumberText(duration, 3) + "s\nEstimated Tempo: " + tempo + " BPM\nBeat Timestamps (seconds):\n[" +
           beats + "]";
}

namespace {

std::string finiteNumber(double value, const char* what) {
    if (!std::isfinite(value))
        throw Error(std::string("The beat analysis cannot be written: its ") + what + " is not a finite number");
    return shortestNumberText(value);
}

double number(const nlohmann::json& value, const std::string& key) {
    if (!value.is_number()) throw Error("The beat analysis is damaged: \"" + key + "\" is not a number");
    return value.get<double>();
}

}  // namespace

std::string encodeBeatAnalysis(const BeatAnalysisResult& result) {
    std::string text = "{\"duration\":" + finiteNumber(result.duration, "duration");
    if (result.estimatedTempoBPM) text += ",\"estimatedTempoBPM\":" + finiteNumber(*result.estimatedTempoBPM, "tempo");
    text += ",\"beatTimes\":[";
    for (size_t i = 0; i < result.beatTimes.size(); ++i) {
        if (i > 0) text += ',';
        text += finiteNumber(result.beatTimes[i], "beat time");
    }
    return text + "]}";
}

BeatAnalysisResult decodeBeatAnalysis(std::string_view json) {
    const auto parsed = parseJson(json);
    if (!parsed) throw Error("The beat analysis is damaged: it is not valid JSON");
    if (!parsed->is_object()) throw Error("The beat analysis is damaged: it is not a JSON object");
    const auto& object = *parsed;
    for (const char* key : {"duration", "beatTimes"})
        if (!object.contains(key)) throw Error(std::string("The beat analysis is damaged: \"") + key + "\" is missing");

    BeatAnalysisResult result;
    result.duration = number(object["duration"], "duration");
    if (const auto tempo = object.find("estimatedTempoBPM"); tempo != object.end() && !tempo->is_null())
        result.estimatedTempoBPM = number(*tempo, "estimatedTempoBPM");
    const auto& times = object["beatTimes"];
    if (!times.is_array()) throw Error("The beat analysis is damaged: \"beatTimes\" is not a list");
    result.beatTimes.reserve(times.size());
    for (const auto& t : times) result.beatTimes.push_back(number(t, "beatTimes"));
    return result;
}

}  // namespace tl
