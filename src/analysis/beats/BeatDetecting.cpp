#include "analysis/beats/BeatDetecting.h"

#include "analysis/beats/VDSPBeatDetector.h"

namespace tl {

BeatAnalysisResult detectBeatAnalysis(const std::filesystem::path& file) {
    const auto found = VDSPBeatDetector().detect(file);
    return BeatAnalysisResult(found.estimatedTempoBPM, found.beatTimes, found.duration);
}

}  // namespace tl
