#pragma once
// The framework's older file player, kept beside PXAudioPlayer and driven the same way: a file,
// a start/end range, a loop mode, a speed, a volume and a delegate with the same three callbacks.
// It plays on the output mixer's shared engine through file player → varispeed → its own mixer,
// with no pitch stage and no stereo fold-down, and restarts playback when the loop mode changes.
// Control methods are for the owner's thread; DidLoop arrives on the render thread, the stop at
// the end of a range on the player's worker thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "px/AudioFileService.h"
#include "px/PXFilePlayerUnit.h"

namespace tl {
class AudioEngine;
class AudioFile;
class AudioMixerNode;
class AudioRateNode;
}  // namespace tl

namespace px {

class PXAudioPlayer1;
class PXOutputMixer;

class PXAudioPlayer1Delegate {
public:
    virtual ~PXAudioPlayer1Delegate() = default;
    virtual void audioUnitAudioPlayerDidLoop(PXAudioPlayer1& player, int64_t loopCount) = 0;
    virtual void audioUnitAudioPlayerDidPlay(PXAudioPlayer1& player) = 0;
    virtual void audioUnitAudioPlayerDidStop(PXAudioPlayer1& player) = 0;
};

class PXAudioPlayer1 : private PXDeferredWork {
public:
    explicit PXAudioPlayer1(const std::filesystem::path& url);
    PXAudioPlayer1(const std::filesystem::path& url, PXOutputMixer& mixer);
    PXAudioPlayer1(const std::filesystem::path& url, double startTime, double endTime);
    ~PXAudioPlayer1() override;
    PXAudioPlayer1(const PXAudioPlayer1&) = delete;
    PXAudioPlayer1& operator=(const PXAudioPlayer1&) = delete;

    std::shared_ptr<PXAudioPlayer1Delegate> delegate() const;
    void setDelegate(const std::shared_ptr<PXAudioPlayer1Delegate>& delegate);
    int64_t loop() const { return loop_.load(); }
    // A new mode while playing takes effect at once: the player stops and plays again.
    void setLoop(int64_t loop);
    bool isPlaying() const { return isPlaying_.load(); }
    uint32_t loopCount() const { return loopCount_.load(); }

    // The varispeed's rate (the unit's range is 0.25 to 4); 1 before the chain is built.
    void setVarispeedRate(float rate);
    float varispeedRate() const;
    void setVolume(float volume);
    float volume() const { return mixerVolume_; }

    void playFromStart();
    void play();
    void stop();

    void setWithCurrentTime(double time);
    void setStartTime(double start, double end);
    double startTime() const { return startTime_; }
    double endTime() const { return startTime_ + loopDuration_; }
    double durationSeconds() const { return fileDuration_; }
    double currentTime() const;
    void didLoop();

    // Render thread: counts rendered frames and notices the end of the range.
    static void playerRenderNotify(void* context, uint32_t frames);

private:
    void setFileURL(const std::filesystem::path& url);
    void lazyCreate();
    void createChannel();
    void cue();
    void resetAudioUnitPlayerIfNeeded();
    void setRange(double start, double end);
    double rateScaler() const;
    bool engineRuns() const;
    void tearDown();
    void runDeferredWork() override;

    PXOutputMixer& mixer_;
    std::recursive_mutex controlLock_;
    mutable std::mutex delegateLock_;  // the render thread only try-locks it
    std::weak_ptr<PXAudioPlayer1Delegate> delegate_;

    std::atomic<bool> isPlaying_{false};
    std::atomic<bool> isLoopingRange_{false};
    std::atomic<uint32_t> loopCount_{0};
    float mixerVolume_ = 1.0f;
    std::atomic<int64_t> loop_{1};
    std::shared_ptr<tl::AudioEngine> engine_;
    std::shared_ptr<tl::AudioFile> inputFile_;
    std::shared_ptr<tl::AudioRateNode> varispeedAVUnit_;
    std::unique_ptr<PXFilePlayerUnit> filePlayerAVAudioUnit_;
    std::shared_ptr<tl::AudioMixerNode> mixerAVUnit_;
    double startTime_ = 0;
    double loopDuration_ = 0;
    std::atomic<int64_t> cueStartPositionFrame_{0};
    std::atomic<int64_t> cueEndPositionFrame_{0};
    std::atomic<double> playbackTime_{0};
    std::atomic<uint64_t> framesPlayed_{0};
    int64_t dataSize_ = 0;
    uint64_t packets_ = 0;
    double fileDuration_ = 0;
    uint64_t totalFrames_ = 0;
    AudioStreamBasicDescription audioStreamBasicDescription_;
    AudioStreamBasicDescription playerStreamFormat_;

    std::atomic<bool> endPending_{false};
    std::atomic<uint64_t> cueGeneration_{0};
    std::atomic<uint64_t> endGeneration_{0};
};

}  // namespace px
