// The two written forms of AudioDescriptors: the row text of the descriptor store and JSON.
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "analysis/AudioDescriptors.h"
#include "platform/Error.h"
#include "platform/NumberText.h"

namespace tl {

std::string AudioDescriptors::rowText() const {
    std::string text;
    for (double value : {durationSeconds, peakDb, rmsDb, crestDb, brightness, noisiness, harmonicity}) {
        text += analysisNumberText(value);
        text += '\t';
    }
    if (bpm) text += analysisNumberText(*bpm);
    text += '\t';
    if (key) text += *key;
    text += '\t';
    if (keyConfidence) text += analysisNumberText(*keyConfidence);
    return text;
}

std::optional<AudioDescriptors> AudioDescriptors::fromRowText(const std::string& text) {
    auto fields = rowTextFields(text);
    if (fields.size() != 10) return std::nullopt;
    double measured[7];
    for (int i = 0; i < 7; ++i) {
        auto value = parseDouble(fields[i]);
        if (!value) return std::nullopt;
        measured[i] = *value;
    }
    AudioDescriptors d;
    d.durationSeconds = measured[0];
    d.peakDb = measured[1];
    d.rmsDb = measured[2];
    d.crestDb = measured[3];
    d.brightness = measured[4];
    d.noisiness = measured[5];
    d.harmonicity = measured[6];
    for (double value : {d.durationSeconds, d.brightness, d.noisiness, d.harmonicity})
        if (!std::isfinite(value)) return std::nullopt;
    // A silent sound's level is minus infinity; plus infinity or NaN is no level at all.
    for (double level : {d.peakDb, d.rmsDb})
        if (std::isnan(level) || level == INFINITY) return std::nullopt;
    if (std::isnan(d.crestDb)) return std::nullopt;
    d.bpm = parseFiniteDouble(fields[7]);
    if (!fields[8].empty()) d.key = fields[8];
    d.keyConfidence = parseFiniteDouble(fields[9]);
    return d;
}

void to_json(nlohmann::json& json, const AudioDescriptors& d) {
    json = nlohmann::json::object();
    json["durationSeconds"] = d.durationSeconds;
    json["peakDb"] = d.peakDb;
    json["rmsDb"] = d.rmsDb;
    json["crestDb"] = d.crestDb;
    json["brightness"] = d.brightness;
    json["noisiness"] = d.noisiness;
    json["harmonicity"] = d.harmonicity;
    if (d.bpm) json["bpm"] = *d.bpm;
    if (d.key) json["key"] = *d.key;
    if (d.keyConfidence) json["keyConfidence"] = *d.keyConfidence;
}

void from_json(const nlohmann::json& json, AudioDescriptors& d) {
    if (!json.is_object()) throw Error("The descriptors are not a JSON object.");
    auto number = [&](const char* key) {
        if (!json.contains(key)) throw Error(std::string("The descriptors lack \"") + key + "\".");
        if (!json.at(key).is_number()) throw Error(std::string("The descriptors' \"") + key + "\" is not a number.");
        return json.at(key).get<double>();
    };
    auto optionalNumber = [&](const char* key) -> std::optional<double> {
        if (!json.contains(key) || json.at(key).is_null()) return std::nullopt;
        return number(key);
    };
    AudioDescriptors result;
    result.durationSeconds = number("durationSeconds");
    result.peakDb = number("peakDb");
    result.rmsDb = number("rmsDb");
    result.crestDb = number("crestDb");
    result.brightness = number("brightness");
    result.noisiness = number("noisiness");
    result.harmonicity = number("harmonicity");
    result.bpm = optionalNumber("bpm");
    if (json.contains("key") && !json.at("key").is_null()) {
        if (!json.at("key").is_string()) throw Error("The descriptors' \"key\" is not a text.");
        result.key = json.at("key").get<std::string>();
    }
    result.keyConfidence = optionalNumber("keyConfidence");
    d = std::move(result);
}

}  // namespace tl
