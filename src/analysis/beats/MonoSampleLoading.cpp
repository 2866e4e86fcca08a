// Reading a whole sound file as mono samples for the beat detector, in place and against a clock.
// The caller waits for the decode until its deadline, so a file on a volume that stopped
// answering, or a damaged file that decodes forever, ends with a clear message instead of hanging
// an analysis. The file is read where it lies: a staging copy would spend the time limit before
// the clock even starts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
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
    return loadMonoSamples(std::move(reader), timeLimitSeconds);
}

namespace {

// What the decoding thread hands back. The thread owns a share of it, so a caller that gave up
// at its deadline may return while a read that stopped answering is still blocked.
struct Decode {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> abandoned{false};
    VDSPBeatDetector::MonoSamples out;
    uint32_t channels = 0;
    std::exception_ptr error;
};

void decodeMono(AudioFile& reader, double duration, Decode& decode) {
    const AudioFileFormat& format = reader.fileFormat();
    VDSPBeatDetector::MonoSamples& out = decode.out;
    AudioBuffer block(reader.processingFormat(), kBlockFrames);
    while (!decode.abandoned) {
        uint32_t frames = 0;
        try {
            frames = reader.read(block);
        } catch (const tl::Error& e) {
            throw loadFailed(std::string("AVAssetReader failed: ") + e.what());
        }
        if (frames == 0) break;
        if (out.sampleRate == 0) {
            out.sampleRate = format.sampleRate;
            decode.channels = format.channelCount;
            if (out.sampleRate > 0 && std::isfinite(duration) && duration > 0)
                out.samples.reserve(size_t(std::min(duration, kMostReservedSeconds) * out.sampleRate));
        }
        const uint32_t channels = decode.channels;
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
    }
}

}  // namespace

VDSPBeatDetector::MonoSamples VDSPBeatDetector::loadMonoSamples(std::unique_ptr<AudioFile> reader,
                                                                double timeLimitSeconds) {
    const std::string name = reader->path().filename().string();
    const AudioFileFormat& format = reader->fileFormat();
    if (format.channelCount == 0) throw loadFailed("No audio track found in asset: " + name);

    const double duration = format.sampleRate > 0 ? double(reader->length()) / format.sampleRate : 0;
    const double limit = timeLimitSeconds >= 0 ? timeLimitSeconds : readTimeLimitSeconds(duration);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);

    // The decode runs on a thread of its own so that a read blocked on a volume that stopped
    // answering cannot hold the caller past the deadline; the caller waits, then abandons it.
    auto decode = std::make_shared<Decode>();
    std::thread([decode, reader = std::shared_ptr<AudioFile>(std::move(reader)), duration] {
        try {
            decodeMono(*reader, duration, *decode);
        } catch (...) {
            decode->error = std::current_exception();
        }
        std::lock_guard lock(decode->mutex);
        decode->done = true;
        decode->finished.notify_all();
    }).detach();

    std::unique_lock lock(decode->mutex);
    if (!decode->finished.wait_until(lock, deadline, [&] { return decode->done; })) {
        decode->abandoned = true;
        throw loadFailed("reading " + name + " took longer than " + std::to_string(int64_t(limit)) +
                         " s and was stopped \u2014 a volume that stopped answering, or a damaged file");
    }
    if (decode->error) std::rethrow_exception(decode->error);
    if (decode->out.sampleRate > 0 && decode->channels > 0) return std::move(decode->out);
    throw loadFailed("Invalid audio stream info (sr=" + analysisNumberText(decode->out.sampleRate) +
                     ", channels=" + std::to_string(decode->channels) + ")");
}

}  // namespace tl
