#include "px/PXOutputMixer.h"
#include "px/RecordingSavePanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "audio/AudioBuffer.h"
#include "audio/AudioEngine.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixerNode.h"
#include "audio/LockFreeQueue.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

namespace px {
namespace {

constexpr const char* component = "PXOutputMixer";
constexpr uint32_t tapFrames = 4096;
// Buffers the writer may fall behind by: about 40 s of 4096-frame buffers at 48 kHz.
constexpr size_t queuedBuffers = 512;

QWidget* windowForPanel() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

// The save dialog as a sheet over the main window; returns at once.
void showSavePanel(const std::string& proposedName, std::function<void(std::optional<std::filesystem::path>)> done) {
    QWidget* parent = windowForPanel();
    if (!parent) {
        // Without a window there is nobody to ask; recording without consent is not an option.
        tl::log(component, "no window to ask for a recording file over; not recording");
        return;
    }
    px::showRecordingSavePanel(parent, proposedName, std::move(done));
}

}  // namespace

// One recording: its file and the thread that writes the tap's buffers into it.
class PXOutputMixer::Recording {
public:
    struct Item {
        tl::AudioBufferRef buffer;
        tl::AudioTime when;
    };

    Recording(PXOutputMixer& owner, std::unique_ptr<tl::AudioFileWriter> writer)
        : owner_(owner), writer_(std::move(writer)), queue_(queuedBuffers) {
        thread_ = std::thread([this] { run(); });
    }
    ~Recording() { close(); }

    // Tap worker, the queue's one producer: false when the writer has fallen too far behind.
    bool push(Item item) {
        if (!queue_.push(item)) return false;
        wake_.notify();
        return true;
    }

    // Writes what is queued, ends the thread and completes the file. Throws when the file cannot
    // be completed.
    void finish() {
        close();
        writer_->finish();
    }

private:
    void close() {
        if (!thread_.joinable()) return;
        closing_.store(true, std::memory_order_release);
        wake_.notify();
        thread_.join();
    }

    void run() {
        for (;;) {
            wake_.waitFor(std::chrono::milliseconds(100));
            const bool closing = closing_.load(std::memory_order_acquire);
            drain();
            if (closing) break;
        }
    }

    void drain() {
        Item item;
        while (queue_.pop(item)) {
            try {
                writer_->write(*item.buffer);
                owner_.recordingWrote(item.when);
            } catch (const std::exception& error) {
                // The recording stays open: the next buffer is tried again.
                owner_.recordingFailed(error.what());
            }
            item = {};
        }
    }

    PXOutputMixer& owner_;
    std::unique_ptr<tl::AudioFileWriter> writer_;
    tl::SpscQueue<Item> queue_;
    tl::WakeSignal wake_;
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

PXOutputMixer& PXOutputMixer::sharedOutputMixer() {
    static PXOutputMixer* mixer = new PXOutputMixer();
    return *mixer;
}

tl::AudioFormat PXOutputMixer::standardFormat() { return tl::AudioFormat::stereo(44100); }

PXOutputMixer::PXOutputMixer() : engine_(std::make_shared<tl::AudioEngine>()), link_(std::make_shared<Link>()) {
    link_->mixer = this;
}

PXOutputMixer::~PXOutputMixer() {
    {
        std::lock_guard<std::mutex> guard(link_->lock);
        link_->mixer = nullptr;
    }
    stopRecording();
}

void PXOutputMixer::setEngine(std::shared_ptr<tl::AudioEngine> engine) { engine_ = std::move(engine); }

std::optional<std::filesystem::path> PXOutputMixer::mixerOutputFileURL() const {
    std::lock_guard<std::mutex> guard(analysisLock_);
    return mixerOutputFileURL_;
}

void PXOutputMixer::setMixerOutputFileURL(std::optional<std::filesystem::path> url) {
    std::lock_guard<std::mutex> guard(analysisLock_);
    mixerOutputFileURL_ = std::move(url);
}

bool PXOutputMixer::isRunning() const { return engine_ && engine_->isRunning(); }

void PXOutputMixer::startEngineIfNeeded() {
    if (engine_ && !engine_->isRunning()) {
        try {
            engine_->start();
        } catch (const std::exception&) {
            // The tap is then not installed and the next call tries again.
        }
    }
    installAnalysisTapIfNeeded();
}

std::optional<std::vector<float>> PXOutputMixer::analysisBlock() const {
    std::lock_guard<std::mutex> guard(analysisLock_);
    if (latestBlock_.empty()) return std::nullopt;
    return latestBlock_;
}

void PXOutputMixer::installAnalysisTapIfNeeded() {
    if (tapInstalled_ || !isRunning()) return;
    auto mixer = engine_->mainMixerNode();
    const tl::AudioFormat format = mixer->outputFormat(0);
    if (!(format.sampleRate > 0) || format.channelCount == 0) return;
    tapInstalled_ = true;
    analysisSampleRate_.store(format.sampleRate);
    std::weak_ptr<Link> weak = link_;
    try {
        mixer->installTap(0, tapFrames, format, [weak](tl::AudioBufferRef buffer, const tl::AudioTime& when) {
            auto link = weak.lock();
            if (!link) return;
            std::lock_guard<std::mutex> guard(link->lock);
            if (link->mixer) link->mixer->tapped(buffer, when);
        });
    } catch (const std::exception& error) {
        tl::log(component, std::string("could not tap the output: ") + error.what());
    }
}

void PXOutputMixer::tapped(const tl::AudioBufferRef& buffer, const tl::AudioTime& when) {
    if (!buffer) return;
    const uint32_t frames = buffer->frameLength();
    const uint32_t channels = buffer->channelCount();
    std::vector<float> mono(frames, 0.0f);
    for (uint32_t c = 0; c < channels; ++c) {
        const float* plane = buffer->channel(c);
        for (uint32_t i = 0; i < frames; ++i) mono[i] += plane[i];
    }
    if (channels > 1) {
        const float scale = 1.0f / static_cast<float>(channels);
        for (float& sample : mono) sample *= scale;
    }
    bool kept = true;
    {
        std::lock_guard<std::mutex> guard(analysisLock_);
        latestBlock_ = std::move(mono);
        if (recording_) kept = recording_->push({buffer, when});
    }
    if (!kept) recordingFailed("the disk did not keep up; a block of the output was lost");
}

void PXOutputMixer::recordingWrote(const tl::AudioTime& when) {
    std::lock_guard<std::mutex> guard(analysisLock_);
    time_ = when;
    // The mixer had not rendered yet when the recording began: it starts with its first buffer.
    if (!startTime_) startTime_ = when;
}

void PXOutputMixer::recordingFailed(const std::string& reason) {
    std::optional<std::filesystem::path> lost;
    {
        std::lock_guard<std::mutex> guard(analysisLock_);
        lost = std::move(mixerOutputFileURL_);
        mixerOutputFileURL_.reset();
    }
    // Logged once per recording: the first failure clears the file's URL.
    if (lost) tl::log(component, "recording write failed (" + reason + ") for " + lost->string());
}

void PXOutputMixer::startRecording() {
    if (isRecording_ || !isRunning()) return;
    startEngineIfNeeded();
    const std::string name = proposedRecordingName(static_cast<int64_t>(std::time(nullptr)));
    std::weak_ptr<Link> weak = link_;
    auto done = [weak](std::optional<std::filesystem::path> url) {
        if (!url) return;
        auto link = weak.lock();
        if (!link) return;
        std::lock_guard<std::mutex> guard(link->lock);
        if (!link->mixer) return;
        try {
            link->mixer->beginRecording(url);
        } catch (PXOutputMixerError) {
            // beginRecording logged why; the person sees no recording start.
        }
    };
    if (savePanel_)
        savePanel_(name, done);
    else
        showSavePanel(name, done);
}

void PXOutputMixer::beginRecording(const std::optional<std::filesystem::path>& url) {
    if (!url) throw PXOutputMixerError::cannotCreateFile;
    startEngineIfNeeded();
    if (!engine_) throw PXOutputMixerError::format;
    auto mixer = engine_->mainMixerNode();
    // The file takes the tap's own format, so every buffer of the output fits it whatever rate
    // the device runs at.
    const tl::AudioFormat format = mixer->outputFormat(0);
    std::unique_ptr<tl::AudioFileWriter> writer;
    try {
        if (!format.isValid()) throw std::runtime_error("the output has no usable format");
        const nlohmann::json settings = {{"AVFormatIDKey", "lpcm"},
                                         {"AVSampleRateKey", format.sampleRate},
                                         {"AVNumberOfChannelsKey", format.channelCount},
                                         {"AVLinearPCMBitDepthKey", 32},
                                         {"AVLinearPCMIsFloatKey", true}};
        // The save dialog has already asked whether to replace an existing file.
        writer = std::make_unique<tl::AudioFileWriter>(*url, settings, tl::ExistingFilePolicy::replace);
    } catch (const std::exception& error) {
        setMixerOutputFileURL(std::nullopt);
        tl::log(component, "could not create the recording file " + url->string() + ": " + error.what());
        throw PXOutputMixerError::format;
    }
    setMixerOutputFileURL(*url);
    installAnalysisTapIfNeeded();
    auto recording = std::make_shared<Recording>(*this, std::move(writer));
    {
        std::lock_guard<std::mutex> guard(analysisLock_);
        startTime_ = mixer->lastRenderTime();
        time_.reset();
        recording_ = std::move(recording);
    }
    isRecording_ = true;
}

void PXOutputMixer::stopRecording() {
    if (!isRecording_) return;
    std::shared_ptr<Recording> recording;
    {
        std::lock_guard<std::mutex> guard(analysisLock_);
        recording = std::move(recording_);
        recording_.reset();
    }
    isRecording_ = false;
    if (recording) {
        try {
            recording->finish();
        } catch (const std::exception& error) {
            recordingFailed(std::string("the file could not be completed: ") + error.what());
        }
    }
    if (auto url = mixerOutputFileURL()) {
        const std::string path = url->string();
        tl::NotificationCenter::shared().post(tl::Notification{kPXOutputMixerDidRecordFile, &path, {{"url", path}}});
    }
}

double PXOutputMixer::currentTime() const {
    std::lock_guard<std::mutex> guard(analysisLock_);
    if (!startTime_ || !time_ || !startTime_->sampleTime || !time_->sampleTime || time_->sampleRate <= 0) return 0;
    return static_cast<double>(*time_->sampleTime - *startTime_->sampleTime) / time_->sampleRate;
}

std::string PXOutputMixer::proposedRecordingName(int64_t when) {
    const std::time_t seconds = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text) + "-recording.caf";
}

}  // namespace px
