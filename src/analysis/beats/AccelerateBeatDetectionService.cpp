#include "analysis/beats/AccelerateBeatDetectionService.h"

namespace tl {

BeatAnalysisResult AccelerateBeatDetectionService::detectBeats(const std::filesystem::path& file) {
    {
        std::lock_guard guard(lock_);
        if (cachedURL_ == file && cachedResult_) return *cachedResult_;
    }
    BeatAnalysisResult result = detection_(file);
    std::lock_guard guard(lock_);
    cachedURL_ = file;
    cachedResult_ = result;
    return result;
}

}  // namespace tl
