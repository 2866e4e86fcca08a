#pragma once
// A sound's measured descriptors, as the analyses compute them. A plain value: the Library item
// holds an optional one and the item list sorts by some of its fields.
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
};

}  // namespace tl
