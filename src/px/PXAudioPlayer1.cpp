#include "px/PXAudioPlayer1.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/AudioEngine.h"
#include "audio/AudioFile.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioRateNode.h"
#include "audio/units/VarispeedUnit.h"
#include "platform/Log.h"
#include "px/PXAudioPlayer.h"
#include "px/PXOutputMixer.h"

namespace px {

PXAudioPlayer1::PXAudioPlayer1(const std::filesystem::path& url)
    : PXAudioPlayer1(url, PXOutputMixer::sharedOutputMixer()) {}

PXAudioPlayer1::PXAudioPlayer1(const std::filesystem::path& url, PXOutputMixer& mixer) : mixer_(mixer) {
    registerTarget(this);
    mixerVolume_ = 1.0f;
    setFileURL(url);
    loop_ = 1;
}

PXAudioPlayer1::PXAudioPlayer1(const std::filesystem::path& url, double startTime, double endTime)
    : PXAudioPlayer1(url) {
    setStartTime(startTime, endTime);
}

PXAudioPlayer1::~PXAudioPlayer1() { tearDown(); }

std::shared_ptr<PXAudioPlayer1Delegate> PXAudioPlayer1::delegate() const {
    std::lock_guard<std::mutex> guard(delegateLock_);
    return delegate_.lock();
}

void PXAudioPlayer1::setDelegate(const std::shared_ptr<PXAudioPlayer1Delegate>& delegate) {
    std::lock_guard<std::mutex> guard(delegateLock_);
    delegate_ = delegate;
}

void PXAudioPlayer1::setFileURL(const std::filesystem::path& url) {
    std::unique_ptr<AudioFileService> service;
    if (AudioFileService::open(url.string(), AudioFilePermission::read, service) != audiofile::kNoErr) return;
    try {
        inputFile_ = tl::AudioFile::open(url);
    } catch (const std::exception&) {
        return;  // described but not decodable: no file, as when it would not open
    }
    audioStreamBasicDescription_ = service->dataFormat().value_or(AudioStreamBasicDescription{});
    dataSize_ = static_cast<int64_t>(service->audioDataByteCount().value_or(0));
    packets_ = service->audioDataPacketCount().value_or(0);
    totalFrames_ = static_cast<uint64_t>(audioStreamBasicDescription_.framesPerPacket) * packets_;
    const double rate = audioStreamBasicDescription_.sampleRate;
    fileDuration_ = rate > 0 ? static_cast<double>(totalFrames_) / rate : 0;
    startTime_ = 0;
    loopDuration_ = fileDuration_;
}

void PXAudioPlayer1::lazyCreate() {
    if (!engine_) createChannel();
}

void PXAudioPlayer1::createChannel() {
    engine_ = mixer_.engine();
    if (!engine_) return;
    const tl::AudioFormat format = PXOutputMixer::standardFormat();
    playerStreamFormat_ = standardStreamDescription(format);
    try {
        varispeedAVUnit_ = std::make_shared<tl::AudioRateNode>(std::make_shared<tl::VarispeedUnit>());
        engine_->attach(varispeedAVUnit_);
        mixerAVUnit_ = tl::AudioMixerNode::make();
        engine_->attach(mixerAVUnit_);
        filePlayerAVAudioUnit_ = std::make_unique<PXFilePlayerUnit>(format);
        filePlayerAVAudioUnit_->setFile(inputFile_);
        engine_->attach(filePlayerAVAudioUnit_->node());
        engine_->connect(filePlayerAVAudioUnit_->node(), varispeedAVUnit_, format);
        engine_->connect(varispeedAVUnit_, mixerAVUnit_, 0, 0, format);
        engine_->connect(mixerAVUnit_, engine_->mainMixerNode(), format);
    } catch (const std::exception& error) {
        tl::log("PXAudioPlayer1", std::string("could not build the player: ") + error.what());
    }
}

void PXAudioPlayer1::setVarispeedRate(float rate) {
    if (varispeedAVUnit_) varispeedAVUnit_->processor()->setParameter("rate", rate);
}

float PXAudioPlayer1::varispeedRate() const {
    return varispeedAVUnit_ ? varispeedAVUnit_->processor()->parameter("rate") : 1.0f;
}

void PXAudioPlayer1::setVolume(float volume) {
    if (volume == mixerVolume_) return;
    mixerVolume_ = volume;
    lazyCreate();
    // The volume of the mixer's one input.
    if (mixerAVUnit_) mixerAVUnit_->inputParams(0).volume.store(volume, std::memory_order_relaxed);
}

bool PXAudioPlayer1::engineRuns() const { return engine_ && engine_->isRunning(); }

void PXAudioPlayer1::playFromStart() {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    if (isPlaying_) {
        stop();
        setRange(0, fileDuration_);
    }
    play();
}

void PXAudioPlayer1::play() {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    lazyCreate();
    if (isPlaying_ || !engine_) return;
    setVolume(mixerVolume_);
    if (filePlayerAVAudioUnit_) filePlayerAVAudioUnit_->addRenderNotify(&PXAudioPlayer1::playerRenderNotify, this);
    if (engine_->isRunning()) {
        isPlaying_ = true;
    } else {
        try {
            engine_->start();
            isPlaying_ = true;
        } catch (const std::exception&) {
            isPlaying_ = false;
        }
    }
    cue();
    if (auto target = delegate()) target->audioUnitAudioPlayerDidPlay(*this);
}

void PXAudioPlayer1::stop() {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    if (!engineRuns()) return;
    if (auto target = delegate()) target->audioUnitAudioPlayerDidStop(*this);
    resetAudioUnitPlayerIfNeeded();
}

void PXAudioPlayer1::resetAudioUnitPlayerIfNeeded() {
    if (engineRuns() && isPlaying_ && filePlayerAVAudioUnit_) {
        filePlayerAVAudioUnit_->removeRenderNotify();
        filePlayerAVAudioUnit_->reset();
    }
    ++cueGeneration_;
    endPending_ = false;
    isPlaying_ = false;
}

void PXAudioPlayer1::setWithCurrentTime(double time) {
    setRange(time, fileDuration_);
    isLoopingRange_ = false;
}

void PXAudioPlayer1::setStartTime(double start, double end) {
    setRange(start, end);
    isLoopingRange_ = true;
}

void PXAudioPlayer1::setRange(double start, double end) {
    if (start > end) return;
    startTime_ = start;
    loopDuration_ = start < end ? end - start : 0;
}

double PXAudioPlayer1::currentTime() const { return isPlaying_ ? playbackTime_.load() : startTime_; }

double PXAudioPlayer1::rateScaler() const {
    const double fileRate = audioStreamBasicDescription_.sampleRate;
    return fileRate > 0 ? PXOutputMixer::standardFormat().sampleRate / fileRate : 0;
}

void PXAudioPlayer1::setLoop(int64_t loop) {
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    if (loop == loop_) return;
    loop_ = loop;
    if (isPlaying_) {
        stop();
        play();
    }
}

void PXAudioPlayer1::didLoop() {
    if (auto target = delegate()) target->audioUnitAudioPlayerDidLoop(*this, loopCount_.load());
}

void PXAudioPlayer1::cue() {
    loopCount_ = 0;
    playbackTime_ = startTime_;
    const double sr = audioStreamBasicDescription_.sampleRate;
    if (!filePlayerAVAudioUnit_ || !inputFile_ || !(sr > 0)) return;  // nothing to play
    const double s = std::trunc(startTime_ * sr);
    const double e = std::trunc((startTime_ + loopDuration_) * sr);
    constexpr double limit = static_cast<double>(std::numeric_limits<int64_t>::max());
    if (!(s >= 0 && s < limit && e >= 0 && e < limit)) return;
    framesPlayed_ = static_cast<uint64_t>(s * rateScaler());
    cueStartPositionFrame_ = static_cast<int64_t>(s);
    cueEndPositionFrame_ = static_cast<int64_t>(e);
    ++cueGeneration_;
    endPending_ = false;

    PXFilePlayerUnit& unit = *filePlayerAVAudioUnit_;
    unit.reset();
    const int64_t length = cueEndPositionFrame_ - cueStartPositionFrame_;
    if (length < static_cast<int64_t>(totalFrames_)) {
        const auto frames = static_cast<uint32_t>(std::min<int64_t>(length, PXFilePlayerUnit::kAllFrames - 1));
        unit.scheduleRegion({cueStartPositionFrame_, frames, isLoopingRange_ ? PXFilePlayerUnit::kLoopForever : 0});
        if (loop_ == 1 && !isLoopingRange_) unit.scheduleRegion({0, PXFilePlayerUnit::kAllFrames, PXFilePlayerUnit::kLoopForever});
    } else {
        unit.scheduleRegion({0, PXFilePlayerUnit::kAllFrames, loop_ == 1 ? PXFilePlayerUnit::kLoopForever : 0});
    }
    unit.prime();
    unit.start();
    isPlaying_ = true;
}

void PXAudioPlayer1::playerRenderNotify(void* context, uint32_t frames) {
    auto& player = *static_cast<PXAudioPlayer1*>(context);
    if (!player.isPlaying_.load(std::memory_order_acquire) || player.endPending_.load(std::memory_order_acquire)) return;
    const double r = player.rateScaler();
    const double playbackRate = PXOutputMixer::standardFormat().sampleRate;
    uint64_t played = player.framesPlayed_.load(std::memory_order_relaxed) + frames;
    player.playbackTime_.store(static_cast<double>(played) / playbackRate, std::memory_order_relaxed);
    if (static_cast<double>(played) < std::ceil(static_cast<double>(player.cueEndPositionFrame_) * r)) {
        player.framesPlayed_.store(played, std::memory_order_relaxed);
        return;
    }
    played = player.isLoopingRange_ ? static_cast<uint64_t>(std::ceil(r * static_cast<double>(player.cueStartPositionFrame_))) : 0;
    player.framesPlayed_.store(played, std::memory_order_relaxed);
    if (player.loop_.load(std::memory_order_relaxed) != 0) {
        const uint32_t count = player.loopCount_.fetch_add(1) + 1;
        std::shared_ptr<PXAudioPlayer1Delegate> target;
        {
            std::unique_lock<std::mutex> guard(player.delegateLock_, std::try_to_lock);
            if (guard.owns_lock()) target = player.delegate_.lock();
        }
        if (target) target->audioUnitAudioPlayerDidLoop(player, count);
        return;
    }
    // The stop resets the player, which must not happen on the render thread: the worker does it.
    player.endGeneration_.store(player.cueGeneration_.load());
    player.endPending_.store(true, std::memory_order_release);
    player.requestDeferredWork();
}

void PXAudioPlayer1::runDeferredWork() {
    if (!endPending_.load(std::memory_order_acquire)) return;
    if (endGeneration_.load() != cueGeneration_.load() || !engineRuns()) return;
    // The delegate is told without the control lock, so it may call back into the player.
    if (auto target = delegate()) target->audioUnitAudioPlayerDidStop(*this);
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    if (endGeneration_.load() == cueGeneration_.load()) resetAudioUnitPlayerIfNeeded();
}

void PXAudioPlayer1::tearDown() {
    unregisterTarget(this);
    std::lock_guard<std::recursive_mutex> guard(controlLock_);
    isPlaying_ = false;
    auto detach = [this](const std::shared_ptr<tl::AudioNode>& node) {
        if (!node || !engine_) return;
        try {
            engine_->disconnectNodeOutput(node);
            engine_->detach(node);
        } catch (const std::exception&) {
            // Never attached to this engine; nothing to undo.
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
    detach(mixerAVUnit_);
    mixerAVUnit_.reset();
    inputFile_.reset();
}

}  // namespace px
