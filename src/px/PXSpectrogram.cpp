#include "px/PXSpectrogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <QPainter>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "foundation/SafeWrite.h"
#include "platform/FileIO.h"
#include "platform/Log.h"
#include "px/BinaryPropertyList.h"
#include "px/RealFFT.h"
#include "px/TLUtilities.h"

namespace px {

namespace {
constexpr uint32_t kReadChunkFrames = 8192;
constexpr const char* kSaveFailed = "PXSpectrogram: Cache save failed.";
constexpr const char* kLoadFailed = "PXSpectrogram: loading cache failed";
constexpr const char* kVersionMismatch = "File format mismatch";
}  // namespace

std::vector<int64_t> spectrogramFrameStarts(int64_t sampleCount) {
    std::vector<int64_t> starts;
    if (sampleCount <= 0) return starts;
    const int64_t frame = int64_t(PXSpectrogram::kFrameSize);
    const int64_t hop = sampleCount / frame;
    for (int64_t start = 0;; start += hop) {
        starts.push_back(start);
        if (start + frame >= sampleCount) break;
    }
    return starts;
}

// The power spectrum of one frame: the normalised Hann window (0.8165 × (1 − cos 2πi/n), the
// periodic form scaled to unit mean power), the packed real FFT (forward results are twice the
// DFT; bin 0 carries DC in its real and Nyquist in its imaginary part), squared magnitudes times
// 2 / (n/2), bins 0 … 256 kept. One FFT set-up serves all frames of a computation.
class PXSpectrogram::FrameAnalyser {
public:
    FrameAnalyser() : fft_(kFrameSize), window_(kFrameSize), windowed_(kFrameSize), real_(kFrameSize / 2), imag_(kFrameSize / 2) {
        for (size_t i = 0; i < kFrameSize; ++i)
            window_[i] = float(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(kFrameSize))));
    }

    // samples: up to 1024 values; the rest of the frame is zeros.
    Column powerSpectrum(const float* samples, size_t count) {
        for (size_t i = 0; i < kFrameSize; ++i) windowed_[i] = (i < count ? samples[i] : 0.0f) * window_[i];
        fft_.forward(windowed_.data(), real_.data(), imag_.data());
        constexpr float scale = 2.0f / float(kFrameSize / 2);
        Column column(kBinsKept);
        for (size_t k = 0; k < kBinsKept; ++k) column[k] = (real_[k] * real_[k] + imag_[k] * imag_[k]) * scale;
        return column;
    }

private:
    RealFFT fft_;
    std::vector<float> window_, windowed_, real_, imag_;
};

PXSpectrogram::PXSpectrogram(float sampleRate, double totalTimeInSeconds)
    : sampleRate_(sampleRate), totalTimeInSeconds_(totalTimeInSeconds) {}

int64_t PXSpectrogram::spectrogramPreviewLegnth() const {
    return normalizedMagnitudes_ ? int64_t(normalizedMagnitudes_->size()) : 0;
}

void PXSpectrogram::setSpectrogramAppearenceTheme(int64_t theme) {
    std::lock_guard lock(imageMutex_);
    spectrogramAppearenceTheme_ = theme;
    cachedSourceSpectrogram_ = QImage();
    cachedSize_ = QSizeF();
    ++imageGeneration_;
}

void PXSpectrogram::setVerticalZoomFactor(int64_t zoom) {
    std::lock_guard lock(imageMutex_);
    verticalZoomFactor_ = zoom;
    cachedSourceSpectrogram_ = QImage();
    cachedSize_ = QSizeF();
    ++imageGeneration_;
}

int64_t PXSpectrogram::spectrogramAppearenceTheme() const {
    std::lock_guard lock(imageMutex_);
    return spectrogramAppearenceTheme_;
}

int64_t PXSpectrogram::verticalZoomFactor() const {
    std::lock_guard lock(imageMutex_);
    return verticalZoomFactor_;
}

bool PXSpectrogram::computeSpectrogram(const std::vector<float>& floats) {
    if (normalizedMagnitudes_ || cancelComputeSpectrogram()) return false;
    originalLength_ = int64_t(floats.size());
    FrameAnalyser analyser;
    std::vector<Column> columns;
    for (int64_t start : spectrogramFrameStarts(originalLength_)) {
        if (cancelComputeSpectrogram()) return false;
        const size_t count = std::min(kFrameSize, floats.size() - size_t(start));
        columns.push_back(analyser.powerSpectrum(floats.data() + start, count));
    }
    normalizedMagnitudes_ = finishMagnitudes(std::move(columns));
    return !cancelComputeSpectrogram() && normalizedMagnitudes_.has_value();
}

bool PXSpectrogram::computeSpectrogram(tl::AudioFile& file) {
    if (normalizedMagnitudes_ || cancelComputeSpectrogram()) return false;
    const int64_t total = file.length();
    const uint32_t channels = file.fileFormat().channelCount;
    originalLength_ = total;
    const std::vector<int64_t> starts = spectrogramFrameStarts(total);

    // Mono samples from `pendingStart` on; only those of the current frame onwards are kept.
    std::vector<float> pending;
    int64_t pendingStart = starts.empty() ? 0 : starts.front();
    int64_t readPosition = 0;
    bool ended = false;
    tl::AudioBuffer buffer(file.processingFormat(), kReadChunkFrames);
    file.setFramePosition(0);

    FrameAnalyser analyser;
    std::vector<Column> columns;
    columns.reserve(starts.size());
    for (size_t f = 0; f < starts.size(); ++f) {
        const int64_t start = starts[f];
        const int64_t end = std::min(start + int64_t(kFrameSize), total);
        // Drop what earlier frames needed and this one does not.
        if (start > pendingStart) {
            const int64_t drop = std::min<int64_t>(start - pendingStart, int64_t(pending.size()));
            pending.erase(pending.begin(), pending.begin() + drop);
            pendingStart = start;
        }
        while (!ended && pendingStart + int64_t(pending.size()) < end) {
            if (cancelComputeSpectrogram()) return false;
            const uint32_t got = file.read(buffer);
            if (got == 0) {
                ended = true;
                break;
            }
            for (uint32_t i = 0; i < got; ++i, ++readPosition) {
                if (readPosition < pendingStart + int64_t(pending.size())) continue;
                float sum = 0;
                for (uint32_t c = 0; c < channels; ++c) sum += buffer.channel(c)[i];
                pending.push_back(sum / float(channels));
            }
            // Skip samples before the frame (a hop longer than the frame).
            if (pendingStart > readPosition - int64_t(pending.size()) && !pending.empty()) {
                const int64_t firstHeld = readPosition - int64_t(pending.size());
                const int64_t drop = std::min<int64_t>(pendingStart - firstHeld, int64_t(pending.size()));
                pending.erase(pending.begin(), pending.begin() + drop);
            }
        }
        if (cancelComputeSpectrogram()) return false;
        const size_t held = size_t(std::max<int64_t>(0, std::min<int64_t>(end, pendingStart + int64_t(pending.size())) - start));
        columns.push_back(analyser.powerSpectrum(pending.data(), held));
    }
    normalizedMagnitudes_ = finishMagnitudes(std::move(columns));
    return !cancelComputeSpectrogram() && normalizedMagnitudes_.has_value();
}

std::optional<std::vector<PXSpectrogram::Column>> PXSpectrogram::finishMagnitudes(std::vector<Column> columns) {
    if (cancelComputeSpectrogram()) return std::nullopt;
    for (const Column& column : columns) {
        for (float value : column) {
            if (cancelComputeSpectrogram()) return std::nullopt;
            if (value > maxFrequencyMangitude_) maxFrequencyMangitude_ = value;
            if (value < minFrequencyMangitude_) minFrequencyMangitude_ = value;
        }
    }
    return columns;
}

QImage PXSpectrogram::lastCachedSpectrogram() const {
    std::lock_guard lock(imageMutex_);
    return cachedSourceSpectrogram_;
}

QImage PXSpectrogram::spectrogram(QSizeF size) {
    if (!normalizedMagnitudes_) return lastCachedSpectrogram();
    uint64_t generation;
    int64_t theme, zoom;
    {
        std::lock_guard lock(imageMutex_);
        if (!cachedSourceSpectrogram_.isNull() && cachedSize_ == size) return cachedSourceSpectrogram_;
        generation = imageGeneration_;
        theme = spectrogramAppearenceTheme_;
        zoom = verticalZoomFactor_;
    }
    const double width = std::trunc(size.width()), height = std::trunc(size.height());
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 32767 || height > 32767)
        return lastCachedSpectrogram();
    QImage image = drawMagnitudes(int(width), int(height), theme, zoom);
    std::lock_guard lock(imageMutex_);
    // A theme or zoom set while drawing makes this picture stale: hand it out, keep nothing.
    if (!image.isNull() && generation == imageGeneration_) {
        cachedSourceSpectrogram_ = image;
        cachedSize_ = size;
    }
    return image.isNull() ? cachedSourceSpectrogram_ : image;
}

QImage PXSpectrogram::drawMagnitudes(int width, int height, int64_t theme, int64_t zoom) {
    if (cancelComputeSpectrogram()) return {};
    const std::vector<Column>& columns = *normalizedMagnitudes_;
    if (columns.empty() || columns.front().empty()) return {};
    const size_t binCount = columns.front().size();
    // Zoom shows the lowest B div z bins over the full height; out-of-range zooms are held to
    // 1 … B rather than dividing by zero.
    const size_t z = size_t(std::clamp<int64_t>(zoom, 1, int64_t(binCount)));
    // Column c starts at c × w with w = width / (C − 1); a single column fills the width.
    const double columnWidth = columns.size() > 1 ? double(width) / double(columns.size() - 1) : double(width);
    const double rowHeight = double(height) / double(binCount / z);

    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);

    const ColorMap& map = colorMapForTheme(theme);
    std::vector<QColor> colours;
    colours.reserve(map.size());
    for (const ColorMapRow& row : map) colours.push_back(QColor::fromRgbF(row[0], row[1], row[2], 1.0f));

    std::lock_guard renderLock(renderMutex_);
    // The log-mapped intensity of every value depends only on the magnitudes: worked out on the
    // first render and reused by every later one (new sizes, themes, zooms).
    if (intensities_.empty()) {
        const float lo = std::log10(minFrequencyMangitude_ + 0.005f);
        const float hi = std::log10(maxFrequencyMangitude_ + 0.005f);
        intensities_.resize(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            intensities_[c].resize(columns[c].size());
            for (size_t r = 0; r < columns[c].size(); ++r) {
                const float v = columns[c][r];
                intensities_[c][r] = std::isfinite(v) ? TLUtilities::mapRange(std::log10(v + 0.005f), lo, hi)
                                                      : std::numeric_limits<float>::infinity();
            }
        }
    }
    // Each cell is a rect of w + 0.5 by h + 0.5 at (c·w, r·h), drawn in order. Neighbouring cells of
    // one colour in a column are filled as one rect: the union covers the same pixels, and the
    // next cell still paints over the overlap.
    for (size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        const size_t rows = column.size() / z;
        const double x = double(c) * columnWidth;
        size_t runStart = 0, runColour = SIZE_MAX;
        const auto flush = [&](size_t end) {
            if (runColour == SIZE_MAX) return;
            // Rows grow upward from the bottom edge: low frequencies at the bottom. The rect is
            // mirrored here rather than through a painter transform, which keeps Qt's fast path.
            const double bottom = double(runStart) * rowHeight;
            const double extent = double(end - 1 - runStart) * rowHeight + rowHeight + 0.5;
            painter.fillRect(QRectF(x, double(height) - bottom - extent, columnWidth + 0.5, extent), colours[runColour]);
            runColour = SIZE_MAX;
        };
        for (size_t r = 0; r < rows; ++r) {
            if (cancelComputeSpectrogram()) return {};
            const float t = intensities_[c][r];
            if (std::isinf(t)) {  // an infinite or undefined value: the cell is skipped
                flush(r);
                continue;
            }
            const size_t index = colorMapRowIndex(map, t);
            if (index != runColour) {
                flush(r);
                runStart = r;
                runColour = index;
            }
        }
        flush(rows);
    }
    painter.end();
    return image;
}

std::string PXSpectrogram::encodedCacheFile() const {
    const std::vector<Column>& columns = *normalizedMagnitudes_;
    uint64_t values = 0;
    for (const Column& column : columns) values += column.size();
    BinaryPropertyListWriter writer(32 + columns.size() + values);
    std::vector<uint64_t> columnRefs;
    columnRefs.reserve(columns.size());
    std::vector<uint64_t> valueRefs;
    for (const Column& column : columns) {
        valueRefs.clear();
        for (float v : column) valueRefs.push_back(writer.addFloat(v));
        columnRefs.push_back(writer.addArray(valueRefs));
    }
    const uint64_t magnitudes = writer.addArray(columnRefs);
    const uint64_t top = writer.addDictionary({
        {writer.addString("currentFileVersion"), writer.addInteger(currentFileVersion_)},
        {writer.addString("normalizedMagnitudes"), magnitudes},
        {writer.addString("maxFrequencyMangitude"), writer.addFloat(maxFrequencyMangitude_)},
        {writer.addString("minFrequencyMangitude"), writer.addFloat(minFrequencyMangitude_)},
        {writer.addString("sampleRate"), writer.addFloat(sampleRate_)},
        {writer.addString("totalTimeInSeconds"), writer.addDouble(totalTimeInSeconds_)},
        {writer.addString("originalLength"), writer.addInteger(originalLength_)},
    });
    return keyedArchiveWithRootData(writer.finish(top));
}

std::unique_ptr<PXSpectrogram> PXSpectrogram::decodeCacheFile(std::string bytes) {
    const std::optional<std::string> blob = rootDataOfKeyedArchive(std::move(bytes));
    if (!blob) return nullptr;
    const BinaryPropertyListReader plist(*blob);
    const uint64_t top = plist.top();
    const auto required = [&](const char* key) {
        const auto ref = plist.value(top, key);
        if (!ref) throw std::runtime_error(std::string("missing key ") + key);
        return *ref;
    };
    if (plist.integer(required("currentFileVersion")) != kFileVersion) throw std::runtime_error(kVersionMismatch);
    auto result = std::make_unique<PXSpectrogram>(44100.0f, 0.0);
    std::vector<Column> columns;
    for (uint64_t columnRef : plist.array(required("normalizedMagnitudes"))) {
        const std::vector<uint64_t> valueRefs = plist.array(columnRef);
        Column column;
        column.reserve(valueRefs.size());
        for (uint64_t valueRef : valueRefs) column.push_back(float(plist.real(valueRef)));
        columns.push_back(std::move(column));
    }
    result->normalizedMagnitudes_ = std::move(columns);
    result->maxFrequencyMangitude_ = float(plist.real(required("maxFrequencyMangitude")));
    result->minFrequencyMangitude_ = float(plist.real(required("minFrequencyMangitude")));
    result->sampleRate_ = float(plist.real(required("sampleRate")));
    result->totalTimeInSeconds_ = plist.real(required("totalTimeInSeconds"));
    result->originalLength_ = plist.integer(required("originalLength"));
    return result;
}

void PXSpectrogram::saveToCache(const std::filesystem::path& path) const {
    if (!normalizedMagnitudes_) return;
    try {
        tl::writeFileAtomically(path, encodedCacheFile());
    } catch (const std::exception&) {
        tl::printLine(kSaveFailed);
    }
}

std::unique_ptr<PXSpectrogram> PXSpectrogram::loadFromCache(const std::filesystem::path& path) {
    std::optional<std::string> bytes = tl::readWholeFile(path);
    if (!bytes) {
        tl::printLine(kLoadFailed);
        return nullptr;
    }
    try {
        return decodeCacheFile(std::move(*bytes));
    } catch (const std::exception& error) {
        tl::printLine(kLoadFailed);
        // An older version is simply recomputed over; a damaged file is kept aside for a look.
        if (std::string_view(error.what()) != kVersionMismatch) tl::setAsideUnreadableCache(path);
        return nullptr;
    }
}

}  // namespace px
