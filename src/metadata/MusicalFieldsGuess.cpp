#include "metadata/MusicalFieldsGuess.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "analysis/KeyDetector.h"
#include "analysis/beats/VDSPBeatDetector.h"

namespace tl::EmbeddedMetadata {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::map<std::string, std::string> musicalFieldsFrom(std::optional<double> tempoBPM, double durationSeconds,
                                                     const std::optional<std::string>& keyName) {
    std::map<std::string, std::string> fields;
    if (tempoBPM && std::isfinite(*tempoBPM) && *tempoBPM > 0) {
        // One decimal, written without the user's locale: a file never gets "120,0".
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, *tempoBPM, std::chars_format::fixed, 1).ptr;
        fields["BPM"] = std::string(text, end);
        // Halves round away from zero: 16.5 beats are 17.
        fields["Beats"] = std::to_string(std::llround(*tempoBPM * durationSeconds / 60));
        // The detector finds beats, not bars; common time is the guess people correct least.
        fields["Time_Signature"] = "4/4";
    }
    if (keyName) {
        // The chunk's field is plain ASCII text: "F# minor", "Bb major".
        std::string key = *keyName;
        replaceAll(key, "\u266F", "#");
        replaceAll(key, "\u266D", "b");
        fields["Key"] = key;
    }
    return fields;
}

std::map<std::string, std::string> musicalFields(const std::filesystem::path& url) {
    // Tempo and key both hear the whole sound: it is decoded once for the two.
    std::optional<VDSPBeatDetector::MonoSamples> mono;
    try {
        mono = VDSPBeatDetector::loadMonoSamples(url);
    } catch (const std::exception&) {
        // An unreadable sound has neither tempo nor key fields.
        return musicalFieldsFrom(std::nullopt, 0, std::nullopt);
    }
    std::optional<double> tempo;
    double duration = 0;
    try {
        const VDSPBeatDetector::Result beats = VDSPBeatDetector().detect(*mono, url.filename().string());
        tempo = beats.estimatedTempoBPM;
        duration = beats.duration;
    } catch (const std::exception&) {
        // A sound the beat detector cannot measure simply has no tempo fields; the key is still tried.
    }
    std::optional<std::string> key;
    if (const auto found = KeyDetector::detect(mono->samples.data(), mono->samples.size(), mono->sampleRate))
        key = keyName(found->pitchClass, found->isMajor);
    return musicalFieldsFrom(tempo, duration, key);
}

}  // namespace tl::EmbeddedMetadata
