#include "audio/processing/EffectToolkit.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioOutputNode.h"
#include "platform/Error.h"

namespace tl {

namespace {
constexpr uint32_t kSliceFrames = 4096;
}

ToolkitEngine::ToolkitEngine() : ToolkitEngine(std::nullopt) {}

ToolkitEngine::ToolkitEngine(std::optional<AudioFormat> offline)
    : engine_(std::make_shared<AudioEngine>()), offline_(offline) {
    if (offline_) engine_->enableManualRenderingMode(*offline_, kSliceFrames);
}

std::unique_ptr<ToolkitEngine> ToolkitEngine::offline(const AudioFormat& format) {
    return std::unique_ptr<ToolkitEngine>(new ToolkitEngine(format));
}

ToolkitEngine::~ToolkitEngine() { engine_->stop(); }

void ToolkitEngine::setOutputNode(const std::shared_ptr<AudioNode>& node) {
    if (node == outputSource_) return;
    const auto previous = outputSource_;
    engine_->connect(node, engine_->outputNode(), connectionFormat());
    outputSource_ = node;
    // An effect that no longer feeds the output is dropped; players stay (they are owned elsewhere).
    if (previous && !std::dynamic_pointer_cast<AudioPlayerNode>(previous)) engine_->detach(previous);
}

void ToolkitEngine::start() { engine_->start(); }

void ToolkitEngine::stop() { engine_->stop(); }

void ToolkitEngine::renderToFile(AudioFileWriter& writer, double seconds, const std::function<void()>& preRender) {
    if (!offline_) throw Error("the engine does not render offline");
    const double wanted = std::ceil(std::max(seconds, 0.0) * offline_->sampleRate);
    if (!std::isfinite(wanted) || wanted > 4294967295.0) throw Error("the render is too long");
    const auto total = static_cast<uint64_t>(wanted);
    engine_->start();
    if (preRender) preRender();
    const auto status = engine_->renderOffline(total, [&](const AudioBuffer& slice) { writer.write(slice); });
    if (status != ManualRenderingStatus::success) throw Error("the offline render failed");
}

// Shared with the completions of queued file copies, so a loop can go on (or stop) after the
// player's owner has moved on.
struct ToolkitPlayer::LoopState {
    std::weak_ptr<AudioPlayerNode> node;
    std::filesystem::path file;
    std::atomic<uint64_t> generation{0};
};

ToolkitPlayer::ToolkitPlayer(ToolkitEngine& engine) : engine_(engine), node_(AudioPlayerNode::make()) {
    engine_.engine().attach(node_);
}

ToolkitPlayer::~ToolkitPlayer() {
    if (loop_) ++loop_->generation;
    node_->stop();
}

void ToolkitPlayer::load(const std::filesystem::path& url) {
    AudioFile::open(url);  // a file that cannot be read is refused now, not when it plays
    file_ = url;
    buffer_.reset();
}

void ToolkitPlayer::setBuffer(AudioBufferRef buffer) {
    buffer_ = std::move(buffer);
}

void ToolkitPlayer::connectInto(const std::shared_ptr<AudioNode>& effect) {
    engine_.engine().attach(effect);
    engine_.engine().connect(node_, effect, engine_.connectionFormat());
}

void ToolkitPlayer::scheduleFileCopy(const std::shared_ptr<LoopState>& state, uint64_t generation) {
    auto node = state->node.lock();
    if (!node || state->generation.load() != generation) return;
    std::shared_ptr<AudioFile> file;
    try {
        file = AudioFile::open(state->file);
    } catch (const Error&) {
        return;  // the file went away while looping: the loop ends
    }
    std::weak_ptr<LoopState> weak = state;
    node->scheduleFile(std::move(file), std::nullopt, AudioPlayerNode::CompletionCallbackType::dataConsumed,
                       [weak, generation] {
                           if (auto s = weak.lock()) scheduleFileCopy(s, generation);
                       });
}

void ToolkitPlayer::play() {
    if (loop_) ++loop_->generation;
    node_->stop();
    if (buffer_) {
        node_->scheduleBuffer(buffer_, std::nullopt, loops_ ? AudioPlayerNode::loops : AudioPlayerNode::none);
    } else if (file_) {
        if (loops_) {
            // Two copies stay queued, so the next one is read ahead while the current one plays.
            loop_ = std::make_shared<LoopState>();
            loop_->node = node_;
            loop_->file = *file_;
            const uint64_t generation = loop_->generation.load();
            scheduleFileCopy(loop_, generation);
            scheduleFileCopy(loop_, generation);
        } else {
            node_->scheduleFile(AudioFile::open(*file_), std::nullopt);
        }
    }
    node_->play();
}

void ToolkitPlayer::stop() {
    if (loop_) ++loop_->generation;
    node_->stop();
}

}  // namespace tl
