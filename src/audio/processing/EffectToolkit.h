#pragma once
// The small audio-graph toolkit the offline effect commands and the effect preview stand on: an
// engine whose output is either a file player or an effect node fed by that player, started live
// (through the one output stream) or rendered offline into a sound file, and a player that plays a
// loaded file or a buffer, once or in a loop. Effect builders make the toolkit's effect nodes
// behind the player. Control calls come from one thread at a time (not the render thread).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "audio/AudioBuffer.h"
#include "audio/AudioEngine.h"
#include "audio/AudioNode.h"
#include "audio/AudioPlayerNode.h"

namespace tl {

class AudioFileWriter;
class ToolkitPlayer;

class ToolkitEngine {
public:
    // Plays live through the process-wide output stream.
    ToolkitEngine();
    // Renders offline in `format` only (rate and channels of the file being made).
    static std::unique_ptr<ToolkitEngine> offline(const AudioFormat& format);
    ~ToolkitEngine();
    ToolkitEngine(const ToolkitEngine&) = delete;
    ToolkitEngine& operator=(const ToolkitEngine&) = delete;

    AudioEngine& engine() { return *engine_; }
    // The format connections are made in: the offline format, or the engine's own choice live.
    std::optional<AudioFormat> connectionFormat() const { return offline_; }

    // Makes `node` (attached to this engine) what feeds the engine's output; a previous effect
    // node that is no longer the output is detached.
    void setOutputNode(const std::shared_ptr<AudioNode>& node);
    const std::shared_ptr<AudioNode>& outputSource() const { return outputSource_; }

    // Throws tl::Error with the engine's sentence when it cannot start.
    void start();
    void stop();

    // Offline only: runs `preRender`, then renders `seconds` of the graph (rounded up to whole
    // frames) into the writer in slices of at most 4096 frames. Throws on a render or write failure.
    void renderToFile(AudioFileWriter& writer, double seconds, const std::function<void()>& preRender);

private:
    explicit ToolkitEngine(std::optional<AudioFormat> offline);

    std::shared_ptr<AudioEngine> engine_;
    std::optional<AudioFormat> offline_;
    std::shared_ptr<AudioNode> outputSource_;
};

// A file or buffer player in a toolkit engine.
class ToolkitPlayer {
public:
    explicit ToolkitPlayer(ToolkitEngine& engine);
    ~ToolkitPlayer();
    ToolkitPlayer(const ToolkitPlayer&) = delete;
    ToolkitPlayer& operator=(const ToolkitPlayer&) = delete;

    ToolkitEngine& engine() { return engine_; }
    const std::shared_ptr<AudioPlayerNode>& node() const { return node_; }

    // The file becomes what play() plays; throws the reader's error (what was loaded before stays).
    void load(const std::filesystem::path& url);
    // The buffer becomes what play() plays instead of the file.
    void setBuffer(AudioBufferRef buffer);
    void setLoops(bool loops) { loops_ = loops; }
    bool loops() const { return loops_; }

    // Starts the material from its beginning (a playing player is restarted).
    void play();
    void stop();
    bool isPlaying() const { return node_->isPlaying(); }

    // Attaches `effect` to the engine and connects this player's output into it.
    void connectInto(const std::shared_ptr<AudioNode>& effect);

private:
    struct LoopState;
    static void scheduleFileCopy(const std::shared_ptr<LoopState>& state, uint64_t generation);

    ToolkitEngine& engine_;
    std::shared_ptr<AudioPlayerNode> node_;
    std::optional<std::filesystem::path> file_;
    AudioBufferRef buffer_;
    bool loops_ = false;
    std::shared_ptr<LoopState> loop_;
};

// Builds an effect node behind the player (attached and fed by it) and answers it.
using EffectBuilder = std::function<std::shared_ptr<AudioNode>(ToolkitPlayer&)>;

}  // namespace tl
