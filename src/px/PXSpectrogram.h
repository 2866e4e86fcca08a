#pragma once
// A sound's spectrogram: 1024-sample Hann-windowed frames spread evenly over the sound, each kept
// as the scaled power of its lowest 257 bins, with the value range over all of them. Computed
// once (from a list of samples, or streamed from a file), rendered as an image in one of the
// colour-map themes with a vertical zoom (the last image is kept), and stored in a per-sound cache
// file. Computing and rendering run on the preview's work queue; cancellation, theme and zoom come
// from the main thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QSizeF>

#include "px/ColorMaps.h"

namespace tl {
class AudioFile;
}

namespace px {

class PXSpectrogram {
public:
    using Column = std::vector<float>;

    static constexpr size_t kFrameSize = 1024;
    static constexpr size_t kBinsKept = (kFrameSize / 2 + 2) / 2;  // 257: 0 Hz up to a quarter of the rate
    static constexpr int64_t kFileVersion = 1;

    PXSpectrogram(float sampleRate, double totalTimeInSeconds);
    PXSpectrogram(const PXSpectrogram&) = delete;
    PXSpectrogram& operator=(const PXSpectrogram&) = delete;

    static QColor colorForIntensity(double intensity, int64_t theme) { return px::colorForIntensity(intensity, theme); }

    int64_t currentFileVersion() const { return currentFileVersion_; }
    // One column per analysis frame, column 0 first; each column the power of bins 0 … 256.
    const std::optional<std::vector<Column>>& normalizedMagnitudes() const { return normalizedMagnitudes_; }
    float maxFrequencyMangitude() const { return maxFrequencyMangitude_; }
    float minFrequencyMangitude() const { return minFrequencyMangitude_; }
    float sampleRate() const { return sampleRate_; }
    void setSampleRate(float rate) { sampleRate_ = rate; }
    int64_t originalLength() const { return originalLength_; }
    void setOriginalLength(int64_t length) { originalLength_ = length; }
    double totalTimeInSeconds() const { return totalTimeInSeconds_; }
    void setTotalTimeInSeconds(double seconds) { totalTimeInSeconds_ = seconds; }
    int64_t spectrogramPreviewLegnth() const;

    // Setting either (even to the same value) drops the kept image.
    int64_t spectrogramAppearenceTheme() const;
    void setSpectrogramAppearenceTheme(int64_t theme);
    int64_t verticalZoomFactor() const;
    void setVerticalZoomFactor(int64_t zoom);

    // Once set, stays set: this spectrogram computes and renders nothing more.
    bool cancelComputeSpectrogram() const { return cancel_.load(std::memory_order_relaxed); }
    void setCancelComputeSpectrogram(bool cancel) { cancel_.store(cancel, std::memory_order_relaxed); }

    // True when magnitudes were computed now; false when they existed already or the work was
    // cancelled. originalLength becomes the number of samples.
    bool computeSpectrogram(const std::vector<float>& floats);
    // The same from the file's samples mixed to mono (the mean of its channels), read in chunks:
    // only the frames' samples and a chunk are ever in memory. Throws tl::Error when the file
    // cannot be read; false when cancelled or already computed.
    bool computeSpectrogram(tl::AudioFile& file);

    // The image of the magnitudes at the size (in points = pixels), kept for the next request of
    // the same size; the previous image (or a null one) when nothing can be drawn.
    QImage spectrogram(QSizeF size);
    QImage lastCachedSpectrogram() const;

    // Writes the cache file (a keyed archive around a binary property list) in one step; prints
    // "PXSpectrogram: Cache save failed." on failure. Nothing without magnitudes.
    void saveToCache(const std::filesystem::path& path) const;
    // The spectrogram of a cache file, with theme 0, zoom 1 and no image; none (and "PXSpectrogram:
    // loading cache failed") when the file cannot be read or decoded or is of another version. A
    // file that no longer decodes is set aside so that the next save starts afresh.
    static std::unique_ptr<PXSpectrogram> loadFromCache(const std::filesystem::path& path);

    // The cache file's bytes and their decoding (throws std::runtime_error with "File format
    // mismatch" for another version, or another description for a damaged file).
    std::string encodedCacheFile() const;
    static std::unique_ptr<PXSpectrogram> decodeCacheFile(std::string bytes);

private:
    class FrameAnalyser;

    // The columns after the range pass (which sets the largest and smallest value); none when
    // cancelled.
    std::optional<std::vector<Column>> finishMagnitudes(std::vector<Column> columns);
    QImage drawMagnitudes(int width, int height, int64_t theme, int64_t zoom);

    int64_t currentFileVersion_ = kFileVersion;
    std::optional<std::vector<Column>> normalizedMagnitudes_;
    float maxFrequencyMangitude_ = 1.1754944e-38f;
    float minFrequencyMangitude_ = 3.4028235e38f;
    float sampleRate_ = 44100;
    int64_t originalLength_ = 0;
    double totalTimeInSeconds_ = 0;
    std::atomic<bool> cancel_{false};

    // Theme, zoom and the kept image with the size it was asked for: the setters on the main
    // thread and the render on the work queue meet here. The generation counts the setter calls,
    // so a render that raced with one does not keep its stale picture.
    mutable std::mutex imageMutex_;
    int64_t spectrogramAppearenceTheme_ = 0;
    int64_t verticalZoomFactor_ = 1;
    uint64_t imageGeneration_ = 0;
    QImage cachedSourceSpectrogram_;
    QSizeF cachedSize_;

    // Renders one at a time; the log-mapped intensities of the magnitudes, made by the first.
    std::mutex renderMutex_;
    std::vector<std::vector<float>> intensities_;
};

// Where the analysis frames of a sound of `sampleCount` samples start: hop = count div 1024, and
// framing stops after the first frame that reaches the end. Empty for no samples.
std::vector<int64_t> spectrogramFrameStarts(int64_t sampleCount);

}  // namespace px
