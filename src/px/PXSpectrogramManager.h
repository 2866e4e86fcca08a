#pragma once
// Drives one spectrogram for one opened sound: takes it from the sound's cache file when that
// decodes, otherwise streams the sound (mixed to mono) through the analysis and saves the cache
// file. One computation per manager, run on the preview's work queue; cancellation comes from the
// main thread and is permanent.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "px/PXNativeAudioFile.h"
#include "px/PXSpectrogram.h"

namespace px {

class PXSpectrogramManager : public PXFileReadProgress {
public:
    // cachePath: the sound's spectrogram cache file (the quick preview's name for it).
    PXSpectrogramManager(std::shared_ptr<PXNativeAudioFile> audioFile, std::filesystem::path cachePath);
    // Cancels first, so a computation still running stops at its next checkpoint.
    ~PXSpectrogramManager() override;

    // Loads or computes (and saves) the spectrogram; the audio file is dropped at the end in every
    // case. Without a file, logs "PXSpectrogramManager: audio file closed" and does nothing.
    void computeSpectrogram();
    // Cancels the spectrogram's work and this manager's, for good.
    void cancelComputeSpectrogram();
    // Sets the spectrogram from the cache file when a regular file is there (none when it does not
    // decode); answers whether a spectrogram is set.
    bool loadFromCache();
    bool shouldCancelFileReadForExpectedSize(uint64_t bytes) override;

    std::shared_ptr<PXSpectrogram> spectrogram() const;
    void setSpectrogram(std::shared_ptr<PXSpectrogram> spectrogram);
    std::shared_ptr<PXNativeAudioFile> audioFile() const;
    void setAudioFile(std::shared_ptr<PXNativeAudioFile> audioFile);
    const std::filesystem::path& cachePath() const { return cachePath_; }

private:
    bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }

    std::atomic<bool> cancel_{false};
    std::filesystem::path cachePath_;
    mutable std::mutex mutex_;  // the two pointers, set on the work queue and read anywhere
    std::shared_ptr<PXSpectrogram> spectrogram_;
    std::shared_ptr<PXNativeAudioFile> audioFile_;
};

}  // namespace px
