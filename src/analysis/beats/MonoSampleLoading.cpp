// Reading a whole sound file as mono samples for the beat detector, in place and against a clock.
// The decode is checked against its deadline after every block, so a file on a volume that slows
// to a crawl, or a damaged file that decodes forever, ends with a clear message instead of hanging
// an analysis. The file is read where it lies: a staging copy would spend the time limit before
// the clock even starts.
#include <chrono>
#include <cmath>
#include <system_error>

#include "analysis/AnalysisDB.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioFile.h"

namespace tl {

namespace {

using Error = VDSPBeatDetector::BeatDetectorError;

constexpr uint32_t kBlockFrames = 16384;
constexpr double kLeastTimeLimit = 120;       // seconds
constexpr double kMostReservedSeconds = 14400;  // four hours

Error loadFailed(const std::string& message) { return {Error::audioLoadFailed, message}; }

}  // namespace

double VDSPBeatDetector::readTimeLimitSeconds(double duration) {
    if (std::isfinite(duration) && duration > 0) return std::max(3 * duration, kLeastTimeLimit);
    return kLeastTimeLimit;
}

VDSPBeatDetector::MonoSamples VDSPBeatDetector::loadMonoSamples(const std::filesystem::path& file) {
    return loadMonoSamples(file, -1);
}

VDSPBeatDetector::MonoSamples VDSPBeatDetector::loadMonoSamples(const std::filesystem::path& file,
                                                                double timeLimitSeconds) {
    const std::string name = file.filename().string();
    // A FIFO, device or folder named by an agent could block the decode before the clock starts.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) throw loadFailed("Not a regular file: " + name);

    std::unique_ptr<AudioFile> reader;
    try {
        reader = AudioFile::open(file);
    } catch (const tl::Error& e) {
        throw loadFailed(std::string("AVAssetReader init failed: ") + e.what());
    }
    const AudioFileFormat& format = reader->fileFormat();
    if (format.channelCount == 0) throw loadFailed("No audio track found in asset: " + name);

    const double duration = format.sampleRate > 0 ? double(reader->length()) / format.sampleRate : 0;
    const double limit = timeLimitSeconds >= 0 ? timeLimitSeconds : readTimeLimitSeconds(duration);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);

    MonoSamples out;
    uint32_t channels = 0;
    AudioBuffer block(reader->processingFormat(), kBlockFrames);
    while (true) {
        uint32_t frames = 0;
        try {
            frames = reader->read(block);
        } catch (const tl::Error& e) {
            throw loadFailed(std::string("AVAssetReader failed: ") + e.what());
        }
        if (frames == 0) break;
        if (out.sampleRate == 0) {
            out.sampleRate = format.sampleRate;
            channels = format.channelCount;
            if (out.sampleRate > 0 && std::isfinite(duration) && duration > 0)
                out.samples.reserve(size_t(std::min(duration, kMostReservedSeconds) * out.sampleRate));
        }
        if (channels <= 1) {
            out.samples.insert(out.samples.end(), block.channel(0), block.channel(0) + frames);
        } else {
            // The mean of the channels, summed in channel order.
            for (uint32_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (uint32_t ch = 0; ch < channels; ++ch) sum += block.channel(ch)[f];
                out.samples.push_back(sum / float(channels));
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw loadFailed("reading " + name + " took longer than " + std::to_string(int64_t(limit)) +
                             " s and was stopped \u2014 a volume that stopped answering, or a damaged file");
    }
    if (out.sampleRate > 0 && channels > 0) return out;
    throw loadFailed("Invalid audio stream info (sr=" + analysisNumberText(out.sampleRate) +
                     ", channels=" + std::to_string(channels) + ")");
}

}  // namespace tl
