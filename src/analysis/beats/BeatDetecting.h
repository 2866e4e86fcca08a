#pragma once
// What a holder of beats needs from a detection service (the Morphwave instruments and the Tracks
// document ask through it), and the one way the program turns the beat detector's answer for a
// file into a BeatAnalysisResult. Both run the detector on the calling thread.
#include <filesystem>
#include <functional>

#include "analysis/beats/BeatAnalysisResult.h"

namespace tl {

class BeatDetecting {
public:
    virtual ~BeatDetecting() = default;
    // Throws the detector's error (VDSPBeatDetector::BeatDetectorError) unchanged.
    virtual BeatAnalysisResult detectBeats(const std::filesystem::path& file) = 0;
};

// A fresh detector with its default configuration run on the file; its beat times go through the
// result's initializer (unusable times dropped, the rest sorted). Throws the detector's error.
BeatAnalysisResult detectBeatAnalysis(const std::filesystem::path& file);

// How the cache and the service run a detection; tests hand in their own to count runs.
using BeatDetection = std::function<BeatAnalysisResult(const std::filesystem::path&)>;

}  // namespace tl
