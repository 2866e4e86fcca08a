#include "analysis/WaveformAnalyzer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "platform/FileURL.h"
#include "platform/ModificationTime.h"
#include "platform/NumberText.h"
#include "platform/Sha256.h"

namespace tl {

namespace {

constexpr uint32_t kChunkFrames = 8192;

}  // namespace

WaveformAnalyzer::AnalyzerError::AnalyzerError(Kind kind)
    : Error(kind == couldNotOpenFile ? "couldNotOpenFile" : "unsupportedFormat"), kind_(kind) {}

std::string WaveformAnalyzer::assetHash(const std::filesystem::path& file) {
    std::string text = absoluteFileURLText(file);
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        text += "|size=" + std::to_string(static_cast<long long>(info.st_size));
        if (auto seconds = modificationSeconds(file)) text += "|mtime=" + pointedNumberText(*seconds);
    }
    return sha256Hex(text);
}

AudioDigest WaveformAnalyzer::analyze(const std::filesystem::path& file, int64_t peakCount) {
    std::lock_guard guard(running_);
    AudioDigest digest;
    digest.assetHash = assetHash(file);

    std::unique_ptr<AudioFile> reader;
    try {
        reader = AudioFile::open(file);
    } catch (const Error&) {
        throw AnalyzerError(AnalyzerError::couldNotOpenFile);
    }
    const AudioFormat format = reader->processingFormat();
    const int64_t length = reader->length();
    const int64_t peaks = std::max(peakCount, kMinimumPeaks);
    digest.peaks.assign(static_cast<size_t>(peaks), 0.0f);
    if (!format.isValid()) throw AnalyzerError(AnalyzerError::unsupportedFormat);

    // The reader already delivers the processing format (32-bit float planes at the file's rate),
    // so each chunk is used as read.
    AudioBuffer chunk(format, kChunkFrames);
    const double frames = static_cast<double>(std::max<int64_t>(length, 1));
    reader->setFramePosition(0);
    int64_t lastPosition = -1;
    while (reader->framePosition() < length) {
        if (reader->framePosition() == lastPosition) break;  // no progress
        lastPosition = reader->framePosition();
        const auto wanted = static_cast<uint32_t>(std::min<int64_t>(length - lastPosition, kChunkFrames));
        const uint32_t got = reader->read(chunk, wanted);  // a read error is the caller's to see
        if (got == 0) break;
        const int64_t first = reader->framePosition() - got;
        for (uint32_t i = 0; i < got; ++i) {
            float loudest = 0;
            for (uint32_t c = 0; c < format.channelCount; ++c) loudest = std::max(loudest, std::fabs(chunk.channel(c)[i]));
            const double place = static_cast<double>(first + i) / frames * static_cast<double>(peaks);
            const auto bin = static_cast<size_t>(std::clamp<double>(std::trunc(place), 0, static_cast<double>(peaks - 1)));
            digest.peaks[bin] = std::max(digest.peaks[bin], loudest);
        }
    }
    for (float& peak : digest.peaks) peak = std::isfinite(peak) ? std::clamp(peak, 0.0f, 1.0f) : 0.0f;

    digest.sampleRate = format.sampleRate;
    digest.channelCount = format.channelCount;
    digest.duration = format.sampleRate > 0 ? static_cast<double>(length) / format.sampleRate : 0;
    digest.computedAt = std::chrono::system_clock::now();
    digest.schemaVersion = 1;
    return digest;
}

}  // namespace tl
