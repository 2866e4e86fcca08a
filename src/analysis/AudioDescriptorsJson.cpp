// The JSON form of AudioDescriptors: how agents and the legacy descriptor file see them.
#include <nlohmann/json.hpp>

#include "analysis/AudioDescriptors.h"
#include "platform/Error.h"

namespace tl {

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
