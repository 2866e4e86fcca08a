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

AudioDigestBuilder::AudioDigestBuilder(int64_t peakCount) : peakCount_(peakCount) {}

void AudioDigestBuilder::begin(const AudioFile& file) {
    const AudioFormat format = file.processingFormat();
    length_ = file.length();
    peaks_.assign(static_cast<size_t>(std::max(peakCount_, WaveformAnalyzer::kMinimumPeaks)), 0.0f);
    if (!format.isValid()) throw WaveformAnalyzer::AnalyzerError(WaveformAnalyzer::AnalyzerError::unsupportedFormat);
    sampleRate_ = format.sampleRate;
    channelCount_ = format.channelCount;
}

// The blocks are in the processing format already (32-bit float planes at the file's rate), so
// each is used as read.
bool AudioDigestBuilder::consume(const AudioBuffer& block) {
    const int64_t wanted = std::min<int64_t>(length_ - position_, block.frameLength());
    const auto peaks = static_cast<int64_t>(peaks_.size());
    const double frames = static_cast<double>(std::max<int64_t>(length_, 1));
    for (int64_t i = 0; i < wanted; ++i) {
        float loudest = 0;
        for (int64_t c = 0; c < channelCount_; ++c)
            loudest = std::max(loudest, std::fabs(block.channel(static_cast<uint32_t>(c))[i]));
        const double place = static_cast<double>(position_ + i) / frames * static_cast<double>(peaks);
        const auto bin = static_cast<size_t>(std::clamp<double>(std::trunc(place), 0, static_cast<double>(peaks - 1)));
        peaks_[bin] = std::max(peaks_[bin], loudest);
    }
    position_ += std::max<int64_t>(wanted, 0);
    return position_ < length_;
}

void AudioDigestBuilder::finish(const End& end, std::exception_ptr failure) {
    // A read error is the caller's to see.
    failure_ = failure ? failure : end.readError;
}

void AudioDigestBuilder::take(AudioDigest& digest) {
    if (failure_) std::rethrow_exception(failure_);
    for (float& peak : peaks_) peak = std::isfinite(peak) ? std::clamp(peak, 0.0f, 1.0f) : 0.0f;
    digest.peaks = std::move(peaks_);
    digest.sampleRate = sampleRate_;
    digest.channelCount = channelCount_;
    digest.duration = sampleRate_ > 0 ? static_cast<double>(length_) / sampleRate_ : 0;
}

AudioDigest WaveformAnalyzer::analyze(const std::filesystem::path& file, int64_t peakCount) {
    std::lock_guard guard(running_);
    AudioDigest digest;
    digest.assetHash = assetHash(file);

    std::unique_ptr<AnalysisDecodePass> pass;
    try {
        pass = std::make_unique<AnalysisDecodePass>(file);
    } catch (const Error&) {
        throw AnalyzerError(AnalyzerError::couldNotOpenFile);
    }
    AudioDigestBuilder builder(peakCount);
    pass->add(builder);
    pass->run();
    builder.take(digest);
    digest.computedAt = std::chrono::system_clock::now();
    digest.schemaVersion = 1;
    return digest;
}

}  // namespace tl
