#include "px/PXAudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/AudioEngine.h"
#include "audio/AudioFile.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioRateNode.h"
#include "audio/units/TimePitchUnit.h"
#include "audio/units/VarispeedUnit.h"
#include "platform/Log.h"
#include "px/PXOutputMixer.h"
#include "px/StereoFoldDown.h"

namespace px {
namespace {

constexpr uint32_t kFormatLinearPCM = 0x6C70636Du;  // 'lpcm'
constexpr uint32_t kFormatFlagIsNonInterleaved = 1u << 5;

}  // namespace

std::optional<PXAudioPlayerLoopMode> loopModeFromRawValue(int64_t raw) {
    if (raw == 0) return PXAudioPlayerLoopMode::playOnce;
    if (raw == 1) return PXAudioPlayerLoopMode::looping;
    return std::nullopt;
}

AudioStreamBasicDescription standardStreamDescription(const tl::AudioFormat& format) {
    AudioStreamBasicDescription description;
    description.sampleRate = format.sampleRate;
    description.formatID = kFormatLinearPCM;
    description.formatFlags = audiofile::kFormatFlagIsFloat | audiofile::kFormatFlagIsPacked | kFormatFlagIsNonInterleaved;
    description.bytesPerPacket = 4;
    description.framesPerPacket = 1;
    description.bytesPerFrame = 4;
    description.channelsPerFrame = format.channelCount;
    description.bitsPerChannel = 32;
    return description;
}

tl::AudioFormat PXAudioPlayer::playbackFormat() { return PXOutputMixer::standardFormat(); }

PXAudioPlayer::PXAudioPlayer(std::optional<std::filesystem::path> url)
    : PXAudioPlayer(std::move(url), PXOutputMixer::sharedOutputMixer()) {}

PXAudioPlayer::PXAudioPlayer(std::optional<std::filesystem::path> url, PXOutputMixer& mixer) : mixer_(mixer) {
    registerTarget(this);
    setFileURL(url);
}

PXAudioPlayer::PXAudioPlayer(std::optional<std::filesystem::path> url, double startTime, double endTime)
    : PXAudioPlayer(std::move(url)) {
    setStartTime(startTime, endTime);
}

PXAudioPlayer::~PXAudioPlayer() { tearDown(); }

std::shared_ptr<PXAudioPlayerDelegate> PXAudioPlayer::delegate() const {
    std::lock_guard<std::mutex> guard(delegateLock_);
    return delegate_.lock();
}

void PXAudioPlayer::setDelegate(const std::shared_ptr<PXAudioPlayerDelegate>& delegate) {
    std::lock_guard<std::mutex> guard(delegateLock_);
    delegate_ = delegate;
}

void PXAudioPlayer::setFileURL(const std::optional<std::filesystem::path>& url) {
    if (!url) return;
    const std::filesystem::path path = StereoFoldDown::playableURL(*url);
    try {
        inputFile_ = tl::AudioFile::open(path);
    } catch (const std::exception&) {
        return;  // a player without a file: nothing sounds, every count stays 0
    }
    std::unique_ptr<AudioFileService> service;
    const bool described = AudioFileService::open(path.string(), AudioFilePermission::read, service) == audiofile::kNoErr;
    const auto format = described ? service->dataFormat() : std::nullopt;
    if (format) {
        audioStreamBasicDescription_ = *format;
    } else {
        tl::logLine("PXAudioPlayer error: kAudioFilePropertyDataFormat");
        // The reader knows the file all the same; its rate keeps the counts meaningful.
        audioStreamBasicDescription_ = standardStreamDescription(inputFile_->processingFormat());
        audioStreamBasicDescription_.framesPerPacket = 0;
    }
    if (auto bytes = described ? service->audioDataByteCount() : std::nullopt)
        dataSize_ = static_cast<int64_t>(*bytes);
    else
        tl::logLine("PXAudioPlayer error: kAudioFilePropertyAudioDataByteCount");
    if (auto count = described ? service->audioDataPacketCount() : std::nullopt)
        packets_ = *count;
    else
        tl::logLine("PXAudioPlayer error: kAudioFilePropertyAudioDataPacketCount");

    const uint32_t framesPerPacket = audioStreamBasicDescription_.framesPerPacket;
    totalFrames_ = packets_ * framesPerPacket;
    if (totalFrames_ == 0 || framesPerPacket == 0) {
        if (inputFile_->length() >= 1) totalFrames_ = static_cast<uint64_t>(inputFile_->length());
    }
    const double rate = audioStreamBasicDescription_.sampleRate;
    fileDuration_ = rate > 0 ? static_cast<double>(totalFrames_) / rate : 0;
    startTime_ = 0;
    loopDuration_ = fileDuration_;
}

void PXAudioPlayer::createChannel() {
    engine_ = mixer_.engine();
    if (!inputFile_ || !engine_) return;
    const tl::AudioFormat format = playbackFormat();
    playerStreamFormat_ = standardStreamDescription(format);
    try {
        varispeedAVUnit_ = std::make_shared<tl::AudioRateNode>(std::make_shared<tl::VarispeedUnit>());
        engine_->attach(varispeedAVUnit_);
        pitchUnit_ = std::make_shared<tl::AudioRateNode>(std::make_shared<tl::TimePitchUnit>());
        engine_->attach(pitchUnit_);
        mixerNode_ = tl::AudioMixerNode::make();
        engine_->attach(mixerNode_);
        mixerNode_->setOutputVolume(mixerVolume_);

        filePlayerAVAudioUnit_ = std::make_unique<PXFilePlayerUnit>(format);
        filePlayerAVAudioUnit_->setFile(inputFile_);
        engine_->attach(filePlayerAVAudioUnit_->node());
        // Every stage runs at the playback format, so the frames the file player renders are
        // the frames the position and the end of the range are counted in.
        engine_->connect(filePlayerAVAudioUnit_->node(), varispeedAVUnit_, format);
        engine_->connect(varispeedAVUnit_, pitchUnit_, format);
        engine_->connect(pitchUnit_, mixerNode_, format);
        engine_->connect(mixerNode_, engine_->mainMixerNode(), format);
    } catch (const std::exception& error) {
        tl::log("PXAudioPlayer", std::string("could not build the player: ") + error.what());
    }
}

void PXAudioPlayer::setVarispeedRate(float rate) {
    const float x = std::max(rate, 0.0001f);
    const float v = std::clamp(x, 0.25f, 4.0f);
    if (varispeedAVUnit_) varispeedAVUnit_->processor()->setParameter("rate", v);
    overflowCents_ = 1200.0f * std::log2(x / v);
    if (pitchUnit_)
        pitchUnit_->processor()->setParameter("pitch", std::clamp(overflowCents_ + userPitchCents_, -2400.0f, 2400.0f));
}

float PXAudioPlayer::varispeedRate() const {
    return varispeedAVUnit_ ? varispeedAVUnit_->processor()->parameter("rate") : 1.0f;
}

void PXAudioPlayer::setPitch(float cents) {
    userPitchCents_ = cents;
    if (pitchUnit_)
        pitchUnit_->processor()->setParameter("pitch", std::clamp(userPitchCents_ + overflowCents_, -2400.0f, 2400.0f));
}

void PXAudioPlayer::setVolume(float volume) {
    mixerVolume_ = volume;
    if (mixerNode_) mixerNode_->setOutputVolume(volume);
    if (!engine_) createChannel();
}

bool PXAudioPlayer::engineRuns() const { return engine_ && engine_->isRunning(); }

void PXAudioPlayer::sendDidStop() {
    if (auto target = delegate()) target->audioUnitAudioPlayerDidStop(*this);
}

void PXAudioPlayer::play() {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    stoppedAtEnd_ = false;
    if (!engine_) createChannel();
    if (!engine_) return;
    if (isPlaying_) return;
    if (mixerNode_) mixerNode_->setOutputVolume(mixerVolume_);
    if (filePlayerAVAudioUnit_) filePlayerAVAudioUnit_->addRenderNotify(&PXAudioPlayer::renderNotify, this);
    bool started = true;
    if (engine_->isRunning()) {
        isPlaying_ = true;
    } else {
        try {
            engine_->start();
            isPlaying_ = true;
        } catch (const std::exception&) {
            // Not reported: the cue below still runs and the delegate still hears DidPlay.
            isPlaying_ = false;
            started = false;
        }
    }
    if (started) mixer_.installAnalysisTapIfNeeded();
    cue();
    if (auto target = delegate()) target->audioUnitAudioPlayerDidPlay(*this);
}

void PXAudioPlayer::playFromStart() {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    const bool wasPlaying = isPlaying_;
    if (wasPlaying && engineRuns()) {
        sendDidStop();
        resetAudioUnitPlayerIfNeeded();
    }
    if (wasPlaying) applyRange(0, fileDuration_);
    play();
}

void PXAudioPlayer::stop() {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    if (!engineRuns()) return;
    sendDidStop();
    resetAudioUnitPlayerIfNeeded();
}

void PXAudioPlayer::resetAudioUnitPlayerIfNeeded() {
    if (engineRuns() && isPlaying_ && filePlayerAVAudioUnit_) {
        filePlayerAVAudioUnit_->removeRenderNotify();
        filePlayerAVAudioUnit_->reset();
    }
    ++cueGeneration_;
    endPending_ = false;
    isPlaying_ = false;
}

void PXAudioPlayer::applyRange(double start, double end) {
    if (end < start) return;
    startTime_ = start;
    loopDuration_ = start < end ? end - start : 0;
}

void PXAudioPlayer::setStartTime(double start, double end) {
    applyRange(start, end);
    isLoopingRange_ = true;
}

void PXAudioPlayer::setCurrentTime(double time) {
    applyRange(time, fileDuration_);
    isLoopingRange_ = false;
}

double PXAudioPlayer::currentTime() const { return isPlaying_ ? playbackTime_.load() : startTime_; }

void PXAudioPlayer::didLoop() {
    if (auto target = delegate()) target->audioUnitAudioPlayerDidLoop(*this, loopCount_);
}

void PXAudioPlayer::cue() {
    loopCount_ = 0;
    if (!filePlayerAVAudioUnit_ || !inputFile_) return;
    const double sr = audioStreamBasicDescription_.sampleRate;
    if (!(sr > 0)) return;
    const double playbackRate = playbackFormat().sampleRate;
    const double s = startTime_ * sr;
    const double e = (startTime_ + loopDuration_) * sr;
    constexpr double limit = static_cast<double>(std::numeric_limits<int64_t>::max());
    if (!(s >= 0 && s < limit && e >= 0 && e < limit)) return;  // beyond the player's limits
    playbackTime_ = startTime_;
    framesPlayed_ = static_cast<uint64_t>(playbackRate / sr * s);
    cueStartPositionFrame_ = static_cast<int64_t>(s);
    cueEndPositionFrame_ = static_cast<int64_t>(e);
    ++cueGeneration_;
    endPending_ = false;

    PXFilePlayerUnit& unit = *filePlayerAVAudioUnit_;
    unit.reset();
    const int64_t length = cueEndPositionFrame_ - cueStartPositionFrame_;
    const bool looping = loop_ == PXAudioPlayerLoopMode::looping;
    if (length < static_cast<int64_t>(totalFrames_)) {
        const auto frames = static_cast<uint32_t>(std::min<int64_t>(length, PXFilePlayerUnit::kAllFrames - 1));
        unit.scheduleRegion({cueStartPositionFrame_, frames, isLoopingRange_ ? PXFilePlayerUnit::kLoopForever : 0});
        if (looping && !isLoopingRange_) unit.scheduleRegion({0, PXFilePlayerUnit::kAllFrames, PXFilePlayerUnit::kLoopForever});
    } else {
        unit.scheduleRegion({0, PXFilePlayerUnit::kAllFrames, looping ? PXFilePlayerUnit::kLoopForever : 0});
    }
    unit.prime();
    unit.start();
    isPlaying_ = true;
}

// Render thread: counts the frames the file player rendered and notices the end of the range.
void PXAudioPlayer::renderNotify(void* context, uint32_t frames) {
    auto& player = *static_cast<PXAudioPlayer*>(context);
    if (!player.isPlaying_.load(std::memory_order_acquire) || player.endPending_.load(std::memory_order_acquire)) return;
    const double playbackRate = playbackFormat().sampleRate;
    const double r = playbackRate / player.audioStreamBasicDescription_.sampleRate;
    uint64_t played = player.framesPlayed_.load(std::memory_order_relaxed) + frames;
    player.playbackTime_.store(static_cast<double>(played) / playbackRate, std::memory_order_relaxed);
    if (static_cast<double>(played) < std::ceil(static_cast<double>(player.cueEndPositionFrame_) * r)) {
        player.framesPlayed_.store(played, std::memory_order_relaxed);
        return;
    }
    played = player.isLoopingRange_ ? static_cast<uint64_t>(std::ceil(r * static_cast<double>(player.cueStartPositionFrame_))) : 0;
    player.framesPlayed_.store(played, std::memory_order_relaxed);
    if (player.loop_.load(std::memory_order_relaxed) != PXAudioPlayerLoopMode::playOnce) {
        const int64_t count = player.loopCount_.fetch_add(1) + 1;
        std::shared_ptr<PXAudioPlayerDelegate> target;
        {
            // A delegate being replaced on another thread costs this one callback.
            std::unique_lock<std::mutex> guard(player.delegateLock_, std::try_to_lock);
            if (guard.owns_lock()) target = player.delegate_.lock();
        }
        if (target) target->audioUnitAudioPlayerDidLoop(player, count);
        return;
    }
    // The stop resets the player, which must not happen on the render thread: the worker does it.
    player.stoppedAtEnd_.store(true);
    player.endGeneration_.store(player.cueGeneration_.load());
    player.endPending_.store(true, std::memory_order_release);
    player.requestDeferredWork();
}

void PXAudioPlayer::runDeferredWork() {
    if (!endPending_.load(std::memory_order_acquire)) return;
    if (endGeneration_.load() != cueGeneration_.load()) return;  // stopped or cued again meanwhile
    if (!engineRuns()) return;
    // The delegate is told without the control lock, so it may call back into the player.
    sendDidStop();
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    if (endGeneration_.load() == cueGeneration_.load()) resetAudioUnitPlayerIfNeeded();
}

void PXAudioPlayer::tearDown() {
    unregisterTarget(this);
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    isPlaying_ = false;
    auto detach = [this](const std::shared_ptr<tl::AudioNode>& node) {
        if (!node || !engine_) return;
        try {
            engine_->disconnectNodeOutput(node);
            engine_->detach(node);
        } catch (const std::exception&) {
            // The node was never attached here (the engine was replaced); nothing to undo.
        }
    };
    if (filePlayerAVAudioUnit_) {
        filePlayerAVAudioUnit_->removeRenderNotify();
        filePlayerAVAudioUnit_->reset();
        detach(filePlayerAVAudioUnit_->node());
        filePlayerAVAudioUnit_.reset();
    }
    detach(varispeedAVUnit_);
    varispeedAVUnit_.reset();
    detach(pitchUnit_);
    pitchUnit_.reset();
    detach(mixerNode_);
    mixerNode_.reset();
    inputFile_.reset();
}

}  // namespace px
