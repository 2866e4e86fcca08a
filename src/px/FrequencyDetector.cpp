#include "px/FrequencyDetector.h"

#include <cmath>
#include <limits>
#include <new>

#include "audio/AudioFile.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "px/AudioBufferConverter.h"

namespace px {

namespace {
constexpr double kAnalysisRate = 44100;

float estimate(const PCMBuffer& buffer, EstimationStrategy strategy) {
    const auto estimator = EstimationFactory().makeEstimator(strategy);
    const EstimationBuffer transformed = estimator->transformer().transform(buffer);
    return estimator->estimateFrequency(static_cast<float>(buffer.format().sampleRate), transformed);
}
}  // namespace

FrequencyDetectorFile::FrequencyDetectorFile(const std::filesystem::path& path) : file_(tl::AudioFile::open(path)) {}

FrequencyDetectorFile::~FrequencyDetectorFile() = default;

const PCMFormat& FrequencyDetectorFile::audioFormat() {
    if (!audioFormat_) audioFormat_ = PCMFormat::standard(kAnalysisRate, 1);
    return *audioFormat_;
}

int64_t FrequencyDetectorFile::length() const { return file_->length(); }

PCMFormat FrequencyDetectorFile::processingFormat() const {
    const auto format = file_->processingFormat();
    return PCMFormat::standard(format.sampleRate, format.channelCount);
}

PCMBufferRef FrequencyDetectorFile::readBuffer(bool convert) {
    const int64_t frames = file_->length();
    PCMBufferRef buffer;
    if (frames >= 0 && frames <= std::numeric_limits<uint32_t>::max())
        buffer = PCMBuffer::make(processingFormat(), static_cast<uint32_t>(frames));
    if (!buffer) {
        tl::printLine("Tonalith: error creating buffer");
        return nullptr;
    }
    try {
        file_->setFramePosition(0);
        uint32_t filled = 0;
        tl::AudioBuffer* planes = buffer->floatBuffer();
        tl::AudioBuffer block(planes->format(), std::min<uint32_t>(65536, std::max<uint32_t>(1, planes->frameCapacity())));
        while (filled < planes->frameCapacity()) {
            const uint32_t got = file_->read(block, std::min(block.frameCapacity(), planes->frameCapacity() - filled));
            if (got == 0) break;
            planes->setFrameLength(filled + got);
            planes->copyFrom(block, 0, filled, got);
            filled += got;
        }
        buffer->setFrameLength(filled);
    } catch (const std::exception&) {
        tl::printLine("Tonalith: error reading buffer");
        return nullptr;
    }
    if (!convert) return buffer;

    const auto& fileFormat = file_->fileFormat();
    if (fileFormat.isPCM() && !fileFormat.isFloat && fileFormat.bitsPerChannel == 16 && fileFormat.sampleRate == kAnalysisRate &&
        fileFormat.channelCount == 1)
        return buffer;

    const double capacity = std::ceil(static_cast<double>(frames) * (kAnalysisRate / buffer->format().sampleRate));
    if (capacity > std::numeric_limits<uint32_t>::max()) return buffer;
    std::string error;
    auto converted = AudioBufferConverter().convert(*buffer, audioFormat(), static_cast<uint32_t>(capacity), &error);
    if (!error.empty()) {
        tl::printLine(error);
        return nullptr;
    }
    if (!converted) return buffer;
    converted->setFrameLength(static_cast<uint32_t>(capacity));
    return converted;
}

float FrequencyDetector::frequency(const std::filesystem::path& audioFilename, EstimationStrategy estimationStrategy) const {
    std::unique_ptr<FrequencyDetectorFile> file;
    try {
        file = std::make_unique<FrequencyDetectorFile>(audioFilename);
    } catch (const std::exception&) {
        tl::printLine("Tonalith: error opening file " + audioFilename.string());
        return 0;
    }
    const auto buffer = file->readBuffer(false);
    if (!buffer) return 0;
    try {
        return estimate(*buffer, estimationStrategy);
    } catch (const std::exception& error) {
        tl::printLine(std::string("Tonalith: ") + error.what() + " length: " + std::to_string(file->length()) + " " +
                      audioFilename.string());
        return 0;
    }
}

float FrequencyDetector::frequency(const PCMBuffer& audioBuffer, EstimationStrategy estimationStrategy) const {
    try {
        return estimate(audioBuffer, estimationStrategy);
    } catch (const std::exception&) {
        tl::printLine("Tonalith: error FrequencyDetector buffer ");
        return 0;
    }
}

}  // namespace px
