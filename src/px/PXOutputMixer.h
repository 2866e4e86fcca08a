#pragma once
// The framework's one shared playback engine. Every framework player attaches its nodes to this
// engine and feeds its main mixer. A tap on the main mixer keeps the latest block of output mixed
// to mono for the live pictures that read analysisBlock, and can record the output to a file the
// user picks. The tap runs on the engine's tap worker; it hands buffers to the recording's own
// writer thread through a lock-free queue, so disk work never holds up the tap. Control members
// are for the main thread (startRecording shows a file dialog); analysisBlock for any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/AudioTime.h"

namespace tl {
class AudioBuffer;
class AudioEngine;
}

namespace px {

enum class PXOutputMixerError { cannotCreateFile, format, tap };

// Posted on the default notification centre, on the stopping thread, when a recording ends with a
// file: the sender points at the file's path (a std::string, valid while delivered), and the
// user information holds it under "url".
inline constexpr const char* kPXOutputMixerDidRecordFile = "PXOutputMixerDidRecordFile";

class PXOutputMixer {
public:
    // Asks where to record: called with the proposed file name; calls `done` once, with the chosen
    // path or none when the person cancelled. May return before `done` is called.
    using SavePanel = std::function<void(const std::string& proposedName,
                                         std::function<void(std::optional<std::filesystem::path>)> done)>;

    // The process's one mixer, made on first use and never destroyed.
    static PXOutputMixer& sharedOutputMixer();
    // 44,100 Hz stereo float.
    static tl::AudioFormat standardFormat();

    // A mixer of its own on a new engine over the process-wide output stream.
    PXOutputMixer();
    ~PXOutputMixer();
    PXOutputMixer(const PXOutputMixer&) = delete;
    PXOutputMixer& operator=(const PXOutputMixer&) = delete;

    const std::shared_ptr<tl::AudioEngine>& engine() const { return engine_; }
    void setEngine(std::shared_ptr<tl::AudioEngine> engine);

    std::optional<std::filesystem::path> mixerOutputFileURL() const;
    void setMixerOutputFileURL(std::optional<std::filesystem::path> url);
    bool isRecording() const { return isRecording_; }
    void setIsRecording(bool recording) { isRecording_ = recording; }
    bool recordingIsAvailable() const { return mixerOutputFileURL().has_value(); }

    // Starts the engine when it is not running (a start error is dropped), then installs the tap.
    void startEngineIfNeeded();
    double analysisSampleRate() const { return analysisSampleRate_.load(); }
    void setAnalysisSampleRate(double rate) { analysisSampleRate_.store(rate); }
    // The mono mix of the latest output block; none before the first block or after an empty one.
    std::optional<std::vector<float>> analysisBlock() const;
    void ensureAnalysisTap() { installAnalysisTapIfNeeded(); }
    // Installs the tap on the main mixer once the engine runs with a usable output format.
    void installAnalysisTapIfNeeded();
    bool isRunning() const;

    // Asks for a file (a dialog over the main window) and records into it. Does nothing while
    // recording or while the engine is stopped. Never throws: a file that cannot be made is logged.
    void startRecording();
    // Closes the recording and announces the file.
    void stopRecording();
    // Seconds recorded so far.
    double currentTime() const;

    // "yyyyMMdd_HHmmss-recording.caf" for the local time of `when` (seconds since 1970).
    static std::string proposedRecordingName(int64_t when);
    // Replaces the file dialog (tests).
    void setSavePanel(SavePanel panel) { savePanel_ = std::move(panel); }

private:
    class Recording;

    void beginRecording(const std::optional<std::filesystem::path>& url);
    void tapped(const std::shared_ptr<const tl::AudioBuffer>& buffer, const tl::AudioTime& when);
    void recordingWrote(const tl::AudioTime& when);
    void recordingFailed(const std::string& reason);

    std::shared_ptr<tl::AudioEngine> engine_;
    bool isRecording_ = false;
    bool tapInstalled_ = false;
    std::atomic<double> analysisSampleRate_{44100};
    SavePanel savePanel_;

    // Guards latestBlock_, recording_, startTime_, time_ and mixerOutputFileURL_ (the last three
    // are written by the recording's writer thread too).
    mutable std::mutex analysisLock_;
    std::optional<tl::AudioTime> startTime_;
    std::vector<float> latestBlock_;
    std::shared_ptr<Recording> recording_;
    std::optional<tl::AudioTime> time_;
    std::optional<std::filesystem::path> mixerOutputFileURL_;

    // The tap block reaches the mixer through this; cleared (under its lock) when the mixer goes.
    struct Link {
        std::mutex lock;
        PXOutputMixer* mixer = nullptr;
    };
    std::shared_ptr<Link> link_;
};

}  // namespace px
