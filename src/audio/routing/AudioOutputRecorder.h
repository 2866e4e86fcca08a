#pragma once
// Records what plays through the main mixer of its own engine into a file in a folder the person
// picks (a CAF file named "yyyyMMdd_HHmmss-recording.caf" is proposed). One shared recorder serves
// the program; its engine is an ordinary engine, so it starts on the chosen output device. The
// folder panel and the notice of a take that could not start come from the interface, which
// installs them. Control members run on the main thread; the tap writes on the tap's own thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/AudioFormat.h"
#include "audio/AudioTime.h"
#include "platform/Error.h"

namespace tl {

class AudioEngine;

enum class AudioOutputRecorderError { cannotCreateFile, format, tap };

// Why a take did not begin; what() is the sentence shown to the person.
class AudioOutputRecorderFailure : public Error {
public:
    AudioOutputRecorderFailure(AudioOutputRecorderError kind, const std::string& message)
        : Error(message), kind_(kind) {}
    AudioOutputRecorderError kind() const { return kind_; }

private:
    AudioOutputRecorderError kind_;
};

class AudioOutputRecorder {
public:
    // Asks where to record: called with the proposed file name; calls `done` once with the chosen
    // file, or with nothing when the person cancelled. May return before `done` runs.
    using SavePanel = std::function<void(const std::string& proposedName,
                                         std::function<void(std::optional<std::filesystem::path>)> done)>;
    // Tells the person that a take they asked for did not begin.
    using FailureReporter = std::function<void(const AudioOutputRecorderFailure& failure)>;

    static constexpr const char* didRecordFileNotification = "audioOutputRecorderDidRecordFile";

    // Made on first use (main thread), never destroyed.
    static AudioOutputRecorder& shared();
    // Standard (planar float) stereo at 44100 Hz.
    static AudioFormat standardFormat();
    // The proposed name for the local time `when` (seconds since 1970).
    static std::string proposedFileName(int64_t when);

    // The interface's panel and failure notice, shared by every recorder made afterwards and by
    // the shared one.
    static void setDefaultSavePanel(SavePanel panel);
    static void setDefaultFailureReporter(FailureReporter reporter);

    AudioOutputRecorder();
    explicit AudioOutputRecorder(std::shared_ptr<AudioEngine> engine);
    ~AudioOutputRecorder();
    AudioOutputRecorder(const AudioOutputRecorder&) = delete;
    AudioOutputRecorder& operator=(const AudioOutputRecorder&) = delete;

    const std::shared_ptr<AudioEngine>& engine() const { return engine_; }
    void setEngine(std::shared_ptr<AudioEngine> engine) { engine_ = std::move(engine); }
    const std::optional<std::filesystem::path>& recordedFileURL() const { return recordedFileURL_; }
    void setRecordedFileURL(std::optional<std::filesystem::path> url) { recordedFileURL_ = std::move(url); }
    bool isRecording() const { return isRecording_; }
    void setIsRecording(bool recording) { isRecording_ = recording; }

    bool recordingIsAvailable() const { return recordedFileURL_.has_value(); }
    // Starts the engine when it is not running; a start failure is dropped here (beginRecording
    // then refuses, since nothing would be heard).
    void startEngineIfNeeded();
    bool isRunning() const;

    // Asks for the file and begins a take when the person confirms. Does nothing while a take
    // runs or while the engine is stopped. A take that then cannot begin is logged and reported
    // to the person through the failure reporter.
    void startRecording();
    // Begins a take into the file. Throws AudioOutputRecorderFailure: cannotCreateFile (no file),
    // format (the file could not be made), tap (the output could not be tapped).
    void beginRecording(const std::optional<std::filesystem::path>& url);
    // Ends the take, closes the file and posts "audioOutputRecorderDidRecordFile" (sender: the
    // file's path, a std::filesystem::path valid while delivered; user info "url": its text).
    void stopRecording();
    // Seconds recorded in the current take.
    double currentTime() const;

    // The panel and failure notice for this recorder (tests).
    void setSavePanel(SavePanel panel) { savePanel_ = std::move(panel); }
    void setFailureReporter(FailureReporter reporter) { failureReporter_ = std::move(reporter); }

private:
    class Take;
    struct Link;

    void recordingPanelEnded(const std::optional<std::filesystem::path>& url);
    void reportFailure(const AudioOutputRecorderFailure& failure);

    std::shared_ptr<AudioEngine> engine_;
    std::optional<std::filesystem::path> recordedFileURL_;
    bool isRecording_ = false;
    std::shared_ptr<Take> take_;  // the current or last take: its file, times and write error
    SavePanel savePanel_;
    FailureReporter failureReporter_;
    std::shared_ptr<Link> link_;  // lets a panel that ends late find this recorder only while it lives
};

}  // namespace tl
