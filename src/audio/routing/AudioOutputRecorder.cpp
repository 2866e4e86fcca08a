#include "audio/routing/AudioOutputRecorder.h"

#include <ctime>

#include "audio/AudioBuffer.h"
#include "audio/AudioEngine.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixerNode.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr const char* component = "Recorder";
constexpr uint32_t tapFrames = 4096;

std::mutex defaultsLock;
AudioOutputRecorder::SavePanel& defaultSavePanel() {
    static auto* panel = new AudioOutputRecorder::SavePanel;
    return *panel;
}
AudioOutputRecorder::FailureReporter& defaultFailureReporter() {
    static auto* reporter = new AudioOutputRecorder::FailureReporter;
    return *reporter;
}

}  // namespace

// One take: its file, the mixer it taps and the times and first write error the tap leaves.
class AudioOutputRecorder::Take {
public:
    Take(std::unique_ptr<AudioFileWriter> writer, std::shared_ptr<AudioNode> mixer, std::optional<AudioTime> start)
        : mixer(std::move(mixer)), writer_(std::move(writer)), startTime_(start) {}

    // The tap's thread: writes the buffer as it comes; after a failure later buffers are dropped.
    void write(const AudioBuffer& buffer, const AudioTime& when) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (writeError_) return;
        }
        try {
            writer_->write(buffer);
        } catch (const std::exception& error) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                writeError_ = error.what();
            }
            log(component, std::string("write failed (") + error.what() + ") \u2014 keeping the partial take at " +
                               writer_->path().filename().string());
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        currentRenderTime_ = when;
        // The mixer had not rendered yet when the take began: the take starts with its first buffer.
        if (!startTime_ || !startTime_->sampleTime) startTime_ = when;
    }

    // After the tap is gone: completes the file and moves it into place. False when nothing of
    // the take could be kept; the reason is then the write error.
    bool finish() {
        try {
            writer_->finish();
            return true;
        } catch (const std::exception& error) {
            std::lock_guard<std::mutex> guard(lock_);
            if (!writeError_) writeError_ = error.what();
            return false;
        }
    }

    std::optional<std::string> writeError() const {
        std::lock_guard<std::mutex> guard(lock_);
        return writeError_;
    }

    double currentTime() const {
        std::lock_guard<std::mutex> guard(lock_);
        if (!startTime_ || !currentRenderTime_ || !startTime_->sampleTime || !currentRenderTime_->sampleTime ||
            currentRenderTime_->sampleRate <= 0)
            return 0;
        return static_cast<double>(*currentRenderTime_->sampleTime - *startTime_->sampleTime) /
               currentRenderTime_->sampleRate;
    }

    const std::shared_ptr<AudioNode> mixer;

private:
    std::unique_ptr<AudioFileWriter> writer_;
    mutable std::mutex lock_;
    std::optional<AudioTime> startTime_;
    std::optional<AudioTime> currentRenderTime_;
    std::optional<std::string> writeError_;
};

struct AudioOutputRecorder::Link {
    AudioOutputRecorder* recorder = nullptr;  // main thread only
};

AudioOutputRecorder& AudioOutputRecorder::shared() {
    static auto* recorder = new AudioOutputRecorder();
    return *recorder;
}

AudioFormat AudioOutputRecorder::standardFormat() { return AudioFormat::stereo(44100); }

std::string AudioOutputRecorder::proposedFileName(int64_t when) {
    const auto seconds = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text) + "-recording.caf";
}

void AudioOutputRecorder::setDefaultSavePanel(SavePanel panel) {
    std::lock_guard<std::mutex> guard(defaultsLock);
    defaultSavePanel() = std::move(panel);
}

void AudioOutputRecorder::setDefaultFailureReporter(FailureReporter reporter) {
    std::lock_guard<std::mutex> guard(defaultsLock);
    defaultFailureReporter() = std::move(reporter);
}

AudioOutputRecorder::AudioOutputRecorder() : AudioOutputRecorder(std::make_shared<AudioEngine>()) {}

AudioOutputRecorder::AudioOutputRecorder(std::shared_ptr<AudioEngine> engine)
    : engine_(std::move(engine)), link_(std::make_shared<Link>()) {
    link_->recorder = this;
}

AudioOutputRecorder::~AudioOutputRecorder() {
    link_->recorder = nullptr;
    stopRecording();
}

bool AudioOutputRecorder::isRunning() const { return engine_ && engine_->isRunning(); }

void AudioOutputRecorder::startEngineIfNeeded() {
    if (!engine_ || engine_->isRunning()) return;
    try {
        engine_->start();
    } catch (const std::exception&) {
        // Dropped as such: a take asked for afterwards refuses to begin on a stopped engine.
    }
}

void AudioOutputRecorder::startRecording() {
    if (isRecording_ || !isRunning()) return;
    startEngineIfNeeded();
    SavePanel panel = savePanel_;
    if (!panel) {
        std::lock_guard<std::mutex> guard(defaultsLock);
        panel = defaultSavePanel();
    }
    if (!panel) {
        // Without a window there is nobody to ask, and recording without asking is not an option.
        log(component, "no window to ask for a recording folder over; not recording");
        return;
    }
    std::weak_ptr<Link> weak = link_;
    panel(proposedFileName(static_cast<int64_t>(std::time(nullptr))), [weak](std::optional<std::filesystem::path> url) {
        auto link = weak.lock();
        if (!link || !link->recorder || !url) return;  // cancelled, or the recorder is gone
        link->recorder->recordingPanelEnded(url);
    });
}

void AudioOutputRecorder::recordingPanelEnded(const std::optional<std::filesystem::path>& url) {
    if (isRecording_) return;
    try {
        beginRecording(url);
    } catch (const AudioOutputRecorderFailure& failure) {
        reportFailure(failure);
    }
}

void AudioOutputRecorder::reportFailure(const AudioOutputRecorderFailure& failure) {
    log(component, std::string("the take did not begin: ") + failure.what());
    FailureReporter reporter = failureReporter_;
    if (!reporter) {
        std::lock_guard<std::mutex> guard(defaultsLock);
        reporter = defaultFailureReporter();
    }
    if (reporter) reporter(failure);
}

void AudioOutputRecorder::beginRecording(const std::optional<std::filesystem::path>& url) {
    if (!url) throw AudioOutputRecorderFailure(AudioOutputRecorderError::cannotCreateFile, "no file was chosen for the recording");
    startEngineIfNeeded();
    if (!isRunning())
        throw AudioOutputRecorderFailure(AudioOutputRecorderError::tap,
                                         "the output is not playing, so there is nothing to record");
    auto mixer = engine_->mainMixerNode();
    // The file takes the rate the mixer delivers (a tap cannot change it), in two channels of
    // 32-bit float, so every buffer of the output fits it whatever rate the device runs at.
    const AudioFormat fileFormat{mixer->outputFormat(0).sampleRate, 2};
    std::unique_ptr<AudioFileWriter> writer;
    try {
        if (!fileFormat.isValid()) throw Error("the output has no usable format");
        const nlohmann::json settings = {{"AVFormatIDKey", "lpcm"},
                                         {"AVSampleRateKey", fileFormat.sampleRate},
                                         {"AVNumberOfChannelsKey", fileFormat.channelCount},
                                         {"AVLinearPCMBitDepthKey", 32},
                                         {"AVLinearPCMIsFloatKey", true}};
        // The folder panel has already asked whether to replace a file of that name.
        writer = std::make_unique<AudioFileWriter>(*url, settings, ExistingFilePolicy::replace);
    } catch (const std::exception& error) {
        recordedFileURL_.reset();
        throw AudioOutputRecorderFailure(AudioOutputRecorderError::format, "could not create the recording file " +
                                                                               url->filename().string() + " (" +
                                                                               error.what() + ")");
    }
    auto take = std::make_shared<Take>(std::move(writer), mixer, mixer->lastRenderTime());
    try {
        // The tap holds the take (and so the file) until it is removed.
        mixer->installTap(0, tapFrames, fileFormat,
                          [take](AudioBufferRef buffer, const AudioTime& when) {
                              if (buffer) take->write(*buffer, when);
                          });
    } catch (const std::exception& error) {
        recordedFileURL_.reset();
        throw AudioOutputRecorderFailure(AudioOutputRecorderError::tap,
                                         std::string("could not tap the output for recording (") + error.what() + ")");
    }
    recordedFileURL_ = *url;
    take_ = std::move(take);
    isRecording_ = true;
}

void AudioOutputRecorder::stopRecording() {
    if (!isRecording_ || !take_) return;
    // Returns once the tap's last buffer is written; the tap lets go of the take.
    take_->mixer->removeTap(0);
    isRecording_ = false;
    const bool kept = take_->finish();
    if (const auto error = take_->writeError())
        log(component, "take ended early \u2014 the write failed partway: " + *error);
    // A file that could not be completed is not there to announce.
    if (!kept) recordedFileURL_.reset();
    if (!recordedFileURL_) return;
    const std::filesystem::path url = *recordedFileURL_;
    std::map<std::string, std::any> info{{"url", url.string()}};
    // The sender points at the path only while it is delivered at once, on the main thread.
    postNotificationOnMain(didRecordFileNotification, isMainThread() ? &url : nullptr, std::move(info));
}

double AudioOutputRecorder::currentTime() const { return take_ ? take_->currentTime() : 0; }

}  // namespace tl
