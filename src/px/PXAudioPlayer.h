#pragma once
// The framework's file player, behind the quick preview: plays one sound file (its stereo
// fold-down when it has three or more channels) on the output mixer's shared engine through a
// chain of file player, varispeed, time-pitch and its own mixer. It plays the whole file or a
// range, once or looping, at a speed and pitch, and tells its delegate when it plays, loops and
// stops. It counts the frames the file player renders to know its position and the end of the
// range. Control methods are for the owner's thread; DidLoop arrives on the render thread, the
// stop at the end of a range on the player's worker thread (never the render thread).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/AudioFormat.h"
#include "px/AudioFileService.h"
#include "px/PXFilePlayerUnit.h"

namespace tl {
class AudioEngine;
class AudioFile;
class AudioMixerNode;
class AudioRateNode;
}  // namespace tl

namespace px {

class PXAudioPlayer;
class PXOutputMixer;

enum class PXAudioPlayerLoopMode : int { playOnce = 0, looping = 1 };
// The mode of a raw value; none for values other than 0 and 1.
std::optional<PXAudioPlayerLoopMode> loopModeFromRawValue(int64_t raw);

class PXAudioPlayerDelegate {
public:
    virtual ~PXAudioPlayerDelegate() = default;
    virtual void audioUnitAudioPlayerDidLoop(PXAudioPlayer& player, int64_t loopCount) = 0;
    virtual void audioUnitAudioPlayerDidPlay(PXAudioPlayer& player) = 0;
    virtual void audioUnitAudioPlayerDidStop(PXAudioPlayer& player) = 0;
};

class PXAudioPlayer : private PXDeferredWork {
public:
    // Plays on the shared output mixer's engine, or on `mixer`'s.
    explicit PXAudioPlayer(std::optional<std::filesystem::path> url);
    PXAudioPlayer(std::optional<std::filesystem::path> url, PXOutputMixer& mixer);
    PXAudioPlayer(std::optional<std::filesystem::path> url, double startTime, double endTime);
    ~PXAudioPlayer() override;
    PXAudioPlayer(const PXAudioPlayer&) = delete;
    PXAudioPlayer& operator=(const PXAudioPlayer&) = delete;

    std::shared_ptr<PXAudioPlayerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<PXAudioPlayerDelegate>& delegate);
    PXAudioPlayerLoopMode loop() const { return loop_.load(); }
    void setLoop(PXAudioPlayerLoopMode mode) { loop_.store(mode); }
    bool isPlaying() const { return isPlaying_.load(); }
    void setIsPlaying(bool playing) { isPlaying_.store(playing); }
    bool stoppedAtEnd() const { return stoppedAtEnd_.load(); }
    void setStoppedAtEnd(bool stopped) { stoppedAtEnd_.store(stopped); }
    int64_t loopCount() const { return loopCount_.load(); }
    void setLoopCount(int64_t count) { loopCount_.store(count); }
    double startTime() const { return startTime_; }
    void setStartTime(double time) { startTime_ = time; }

    void setVarispeedRate(float rate);
    float varispeedRate() const;
    void setPitch(float cents);
    float ptich() const { return userPitchCents_; }
    void setVolume(float volume);
    float volume() const { return mixerVolume_; }

    void playFromStart();
    void play();
    void stop();

    // The range rule, then the range repeats (also when the range was refused).
    void setStartTime(double start, double end);
    double endTime() const { return startTime_ + loopDuration_; }
    double durationSeconds() const { return fileDuration_; }
    double currentTime() const;
    // Plays from `time` to the end of the file; the range does not repeat by itself.
    void setCurrentTime(double time);
    void didLoop();

    // The format the file player renders in: 44,100 Hz stereo.
    static tl::AudioFormat playbackFormat();

private:
    void setFileURL(const std::optional<std::filesystem::path>& url);
    void createChannel();
    void cue();
    void resetAudioUnitPlayerIfNeeded();
    void tearDown();
    void applyRange(double start, double end);
    bool engineRuns() const;
    void sendDidStop();
    void runDeferredWork() override;
    static void renderNotify(void* context, uint32_t frames);

    PXOutputMixer& mixer_;
    // Serialises the owner's play and stop with the stop the worker makes at the end of a range.
    std::recursive_mutex controlLock_;
    mutable std::mutex delegateLock_;  // the render thread only try-locks it
    std::weak_ptr<PXAudioPlayerDelegate> delegate_;
    std::atomic<PXAudioPlayerLoopMode> loop_{PXAudioPlayerLoopMode::looping};
    std::atomic<bool> isPlaying_{false};
    std::atomic<bool> stoppedAtEnd_{false};
    std::atomic<int64_t> loopCount_{0};
    double startTime_ = 0;

    std::atomic<uint64_t> framesPlayed_{0};
    std::atomic<int64_t> cueStartPositionFrame_{0};
    std::atomic<int64_t> cueEndPositionFrame_{0};
    std::atomic<bool> isLoopingRange_{false};
    AudioStreamBasicDescription audioStreamBasicDescription_;
    AudioStreamBasicDescription playerStreamFormat_;
    double loopDuration_ = 0;
    std::atomic<double> playbackTime_{0};
    float mixerVolume_ = 1.0f;
    int64_t dataSize_ = 0;
    uint64_t packets_ = 0;
    double fileDuration_ = 0;
    uint64_t totalFrames_ = 0;
    std::shared_ptr<tl::AudioEngine> engine_;
    std::shared_ptr<tl::AudioFile> inputFile_;
    std::shared_ptr<tl::AudioRateNode> varispeedAVUnit_;
    std::shared_ptr<tl::AudioRateNode> pitchUnit_;
    std::unique_ptr<PXFilePlayerUnit> filePlayerAVAudioUnit_;
    std::shared_ptr<tl::AudioMixerNode> mixerNode_;
    float userPitchCents_ = 0;
    float overflowCents_ = 0;

    // Raised on the render thread at the end of a play-once range; the worker stops the player.
    std::atomic<bool> endPending_{false};
    std::atomic<uint64_t> cueGeneration_{0};
    std::atomic<uint64_t> endGeneration_{0};
};

// Fills the standard float description (deinterleaved) of a format.
AudioStreamBasicDescription standardStreamDescription(const tl::AudioFormat& format);

}  // namespace px
