// Reading a whole sound file as mono samples for the beat detector, in place and against a clock.
// The caller waits for the decode until its deadline, so a file on a volume that stopped
// answering, or a damaged file that decodes forever, ends with a clear message instead of hanging
// an analysis. The file is read where it lies: a staging copy would spend the time limit before
// the clock even starts.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <stop_token>
#include <system_error>

#include "analysis/AnalysisDB.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioFile.h"

namespace tl {

namespace {

using Error = VDSPBeatDetector::BeatDetectorError;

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

void VDSPBeatDetector::MonoSampleCollector::begin(const AudioFile& file) {
    name_ = file.path().filename().string();
    const AudioFileFormat& format = file.fileFormat();
    if (format.channelCount == 0) throw loadFailed("No audio track found in asset: " + name_);
    duration_ = format.sampleRate > 0 ? double(file.length()) / format.sampleRate : 0;
    channels_ = format.channelCount;
    rate_ = format.sampleRate;
}

bool VDSPBeatDetector::MonoSampleCollector::consume(const AudioBuffer& block) {
    const uint32_t frames = block.frameLength();
    // The rate counts once the first block has arrived: a stream that gives nothing has none.
    if (out_.sampleRate == 0) {
        out_.sampleRate = rate_;
        if (out_.sampleRate > 0 && std::isfinite(duration_) && duration_ > 0)
            out_.samples.reserve(size_t(std::min(duration_, kMostReservedSeconds) * out_.sampleRate));
    }
    if (channels_ <= 1) {
        out_.samples.insert(out_.samples.end(), block.channel(0), block.channel(0) + frames);
    } else {
        // The mean of the channels, summed in channel order.
        for (uint32_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (uint32_t ch = 0; ch < channels_; ++ch) sum += block.channel(ch)[f];
            out_.samples.push_back(sum / float(channels_));
        }
    }
    return true;
}

void VDSPBeatDetector::MonoSampleCollector::finish(const End& end, std::exception_ptr failure) {
    failure_ = failure;
    if (failure_) return;
    if (end.readError) {
        try {
            std::rethrow_exception(end.readError);
        } catch (const tl::Error& e) {
            failure_ = std::make_exception_ptr(loadFailed(std::string("AVAssetReader failed: ") + e.what()));
        } catch (...) {
            failure_ = std::current_exception();
        }
    } else if (end.stopped) {
        failure_ = std::make_exception_ptr(loadFailed("reading " + name_ + " was stopped"));
    }
}

VDSPBeatDetector::MonoSamples VDSPBeatDetector::MonoSampleCollector::take() {
    if (failure_) std::rethrow_exception(failure_);
    const uint32_t channels = out_.sampleRate > 0 ? channels_ : 0;
    if (out_.sampleRate > 0 && channels > 0) return std::move(out_);
    throw loadFailed("Invalid audio stream info (sr=" + analysisNumberText(out_.sampleRate) +
                     ", channels=" + std::to_string(channels) + ")");
}

namespace {

// What the decoding thread hands back. The thread owns a share of it, so a caller that gave up
// at its deadline may return while a read that stopped answering is still blocked.
struct Decode {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::stop_source abandon;
    VDSPBeatDetector::MonoSamples out;
    std::exception_ptr error;
};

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
    std::thread([decode, reader = std::move(reader)]() mutable {
        try {
            AnalysisDecodePass pass(std::move(reader));
            MonoSampleCollector collector;
            pass.add(collector);
            pass.run(decode->abandon.get_token());
            decode->out = collector.take();
        } catch (...) {
            decode->error = std::current_exception();
        }
        std::lock_guard lock(decode->mutex);
        decode->done = true;
        decode->finished.notify_all();
    }).detach();

    std::unique_lock lock(decode->mutex);
    if (!decode->finished.wait_until(lock, deadline, [&] { return decode->done; })) {
        decode->abandon.request_stop();
        throw loadFailed("reading " + name + " took longer than " + std::to_string(int64_t(limit)) +
                         " s and was stopped \u2014 a volume that stopped answering, or a damaged file");
    }
    if (decode->error) std::rethrow_exception(decode->error);
    return std::move(decode->out);
}

}  // namespace tl
