// The row text of AudioDescriptors, the data of a row in the descriptor store's table.
#include <cmath>

#include "analysis/AnalysisDB.h"
#include "analysis/AudioDescriptors.h"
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

}  // namespace tl
