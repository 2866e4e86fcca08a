#include "audio/processing/DSPPreviewEngine.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "audio/AudioFile.h"
#include "platform/Log.h"

namespace tl {

struct DSPPreviewEngine::Observers {
    std::map<int, std::function<void()>> handlers;
    int next = 0;
};

DSPPreviewEngine& DSPPreviewEngine::shared() {
    static DSPPreviewEngine* engine = new DSPPreviewEngine();  // lives as long as the program
    return *engine;
}

DSPPreviewEngine::DSPPreviewEngine()
    : engine_(std::make_unique<ToolkitEngine>()), observers_(std::make_shared<Observers>()) {
    player_ = std::make_unique<ToolkitPlayer>(*engine_);
    engine_->setOutputNode(player_->node());
}

DSPPreviewEngine::~DSPPreviewEngine() = default;

Observation DSPPreviewEngine::observeChanges(std::function<void()> handler) {
    const int token = observers_->next++;
    observers_->handlers[token] = std::move(handler);
    std::weak_ptr<Observers> weak = observers_;
    return Observation([weak, token] {
        if (auto observers = weak.lock()) observers->handlers.erase(token);
    });
}

void DSPPreviewEngine::published() {
    auto handlers = observers_->handlers;  // a handler may drop its own observation
    for (auto& [token, handler] : handlers) handler();
}

void DSPPreviewEngine::load(const std::filesystem::path& url) {
    currentSourceURL_ = url;
    published();
    try {
        player_->load(url);
    } catch (const std::exception& e) {
        printLine(std::string("DSPPreviewEngine: load failed: ") + e.what());
        return;
    }
    player_->setLoops(true);
}

bool DSPPreviewEngine::startEngine() {
    try {
        engine_->start();
    } catch (const std::exception& e) {
        printLine(std::string("DSPPreviewEngine: engine.start failed: ") + e.what());
        return false;
    }
    player_->play();
    isPlaying_ = true;
    published();
    postNotificationOnMain(didStartNotification);
    return true;
}

void DSPPreviewEngine::start(const EffectBuilder& effect) {
    if (!currentSourceURL_) return;
    if (isPlaying_) stop();
    if (effect) {
        attachedEffect_ = effect(*player_);
        engine_->setOutputNode(attachedEffect_);
    } else {
        attachedEffect_.reset();
        engine_->setOutputNode(player_->node());
    }
    startEngine();
}

void DSPPreviewEngine::start(AudioBufferRef buffer) {
    if (isPlaying_) stop();
    attachedEffect_.reset();
    engine_->setOutputNode(player_->node());
    player_->setBuffer(std::move(buffer));
    player_->setLoops(true);
    startEngine();
}

void DSPPreviewEngine::stop() {
    if (!isPlaying_) return;
    player_->stop();
    engine_->stop();
    isPlaying_ = false;
    published();
    postNotificationOnMain(didStopNotification);
}

AudioBufferPtr DSPPreviewEngine::renderPreview(const AudioProcessFunction& process, double seconds) {
    if (!currentSourceURL_) return nullptr;
    try {
        auto file = AudioFile::open(*currentSourceURL_);  // anew every time: nothing is cached
        const double frames = seconds * file->processingFormat().sampleRate;
        if (!std::isfinite(frames) || !(frames > 0)) return nullptr;
        if (file->length() < 1) return nullptr;
        const auto n = static_cast<uint32_t>(std::min<double>(static_cast<double>(file->length()),
                                                              std::floor(std::min(frames, 4294967295.0))));
        if (n == 0) return nullptr;
        auto buffer = std::make_shared<AudioBuffer>(file->processingFormat(), n);
        file->read(*buffer, n);
        return process ? process(buffer) : nullptr;
    } catch (const std::exception& e) {
        printLine(std::string("DSPPreviewEngine: preview render failed: ") + e.what());
        return nullptr;
    }
}

}  // namespace tl
