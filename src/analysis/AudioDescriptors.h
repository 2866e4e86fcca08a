#pragma once
// A sound's measured descriptors, as the analyses compute them. A plain value: the Library item
// holds an optional one, the item list sorts by some of its fields, DescriptorStore keeps one per
// file as its row text, and the legacy descriptor file holds them in their JSON form.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tl {

struct AudioDescriptors {
    double durationSeconds = 0;
    double peakDb = 0;
    double rmsDb = 0;
    double crestDb = 0;
    double brightness = 0;
    double noisiness = 0;
    double harmonicity = 0;
    std::optional<double> bpm;             // beats per minute
    std::optional<std::string> key;        // the musical key's name
    std::optional<double> keyConfidence;

    bool operator==(const AudioDescriptors&) const = default;

    // The stored row text: the ten fields in declaration order joined by single tabs, numbers as
    // analysisNumberText, absent optional fields empty.
    std::string rowText() const;
    // Nothing unless the text has exactly ten fields, the first seven read as numbers, duration,
    // brightness, noisiness and harmonicity are finite, the two levels are not NaN or +inf and the
    // crest is not NaN. An unreadable or non-finite bpm or confidence reads as absent.
    static std::optional<AudioDescriptors> fromRowText(const std::string& text);
};
// JSON keys are the field names; the seven measured keys are required, the optional ones are
// left out when absent.
void to_json(nlohmann::json&, const AudioDescriptors&);
void from_json(const nlohmann::json&, AudioDescriptors&);  // throws tl::Error on bad input

}  // namespace tl
