#pragma once
// The beat detection service the Morphwave instruments and the Tracks document hold: answers a
// file with its beat analysis and remembers only the last file it analysed, so asking again for
// that file returns at once. Unlike the beat-analysis cache it knows nothing of file versions and
// keeps nothing on disk. Any thread; the lock is held only to read or replace the remembered pair,
// never during a detection, so two overlapping misses both run the detector and the last to finish
// stays remembered.
#include <filesystem>
#include <mutex>
#include <optional>

#include "analysis/beats/BeatDetecting.h"

namespace tl {

class AccelerateBeatDetectionService : public BeatDetecting {
public:
    AccelerateBeatDetectionService() : AccelerateBeatDetectionService(detectBeatAnalysis) {}
    explicit AccelerateBeatDetectionService(BeatDetection detection) : detection_(std::move(detection)) {}

    // The remembered result when `file` is the last file analysed (even if it changed on disk
    // since); otherwise a detection, remembered on success whatever its duration. A failure is
    // thrown unchanged and leaves the remembered pair as it was.
    BeatAnalysisResult detectBeats(const std::filesystem::path& file) override;

private:
    const BeatDetection detection_;
    std::mutex lock_;
    // Set together, after a successful detection.
    std::optional<std::filesystem::path> cachedURL_;
    std::optional<BeatAnalysisResult> cachedResult_;
};

}  // namespace tl
