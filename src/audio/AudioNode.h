#pragma once
// A node of an engine graph (players, mixers, source, unit and rate nodes, the input and output
// nodes). Nodes are shared objects: owners keep them, an engine holds the ones attached to it.
// Formats of a node's buses come from its connections. Control methods may be called from any
// thread but the render thread; render() runs on the render thread and follows its rules (no
// allocation, no blocking lock, no files).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFormat.h"
#include "audio/AudioTime.h"

namespace tl {

class AudioEngine;
class AudioMixerNode;
class AudioMixingDestination;
class AudioTap;
class RenderStep;
struct RenderCycle;

// One end of a connection: a node and one of its buses.
struct ConnectionPoint {
    std::shared_ptr<class AudioNode> node;
    uint32_t bus = 0;
};

// A tap block: a buffer of the tapped bus and the time of its first frame. Runs on the tap's own
// worker thread, never on the render thread; it may block, allocate and write files, and may keep
// the buffer.
using AudioTapBlock = std::function<void(AudioBufferRef buffer, const AudioTime& when)>;

class AudioNode : public std::enable_shared_from_this<AudioNode> {
public:
    virtual ~AudioNode();
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    std::string name() const;
    void setName(const std::string& name);

    virtual uint32_t numberOfInputs() const = 0;
    virtual uint32_t numberOfOutputs() const { return 1; }

    // The format on an output bus: the format of its connections, else the node's own format
    // (a source node's, the input device's), else 44100 Hz stereo.
    AudioFormat outputFormat(uint32_t bus) const;
    // The format arriving on an input bus: its connection's format, else the node's output format.
    AudioFormat inputFormat(uint32_t bus) const;

    // The engine the node is attached to, or nullptr.
    AudioEngine* engine() const { return engine_.load(std::memory_order_acquire); }

    // Time of the last render of the node: its sample time on the node's own timeline (frames at
    // its output rate) and the host time at which that frame is heard. Absent before the first
    // render. Nodes report it as soon as the engine renders them, players before play() too.
    std::optional<AudioTime> lastRenderTime() const;

    // Seconds of delay the node adds (an effect unit's latency); 0 for most nodes.
    virtual double latency() const { return 0; }

    // True when render() touches nothing but the node's own state and its inputs, so that an
    // offline render may run it on another thread than the rest of the graph. Nodes that call
    // out to their owner's code (render blocks) or read a device say no.
    virtual bool rendersIndependently() const { return false; }

    // Taps an output bus: every frame the node renders on that bus reaches `block` in order, in
    // buffers of `bufferSize` frames, on a worker thread of the tap. `format` may change the
    // channel count (mapped by the engine's channel rule); its rate must be the bus's. Throws
    // tl::Error when the node is not attached, the bus is already tapped or the format is wrong.
    void installTap(uint32_t bus, uint32_t bufferSize, std::optional<AudioFormat> format, AudioTapBlock block);
    // Removes the tap; returns after a running block has returned and the block (with what it
    // holds) has been released. Called from inside the tap's own block it cannot wait for that
    // block; the block is then released when it returns. Nothing happens when the bus has no tap.
    void removeTap(uint32_t bus);

    // The volume (linear) and pan (−1…1) this node's signal has on every mixer it feeds; setting
    // one sets it on every mixing destination of the node and on those connected later.
    void setVolume(float volume);
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    void setPan(float pan);
    float pan() const { return pan_.load(std::memory_order_relaxed); }

    // The mixing destination of this node's connection to `bus` of `mixer` (its volume and pan on
    // that input), or nullptr when this node does not feed that bus.
    std::shared_ptr<AudioMixingDestination> destination(const std::shared_ptr<AudioMixerNode>& mixer, uint32_t bus);

protected:
    explicit AudioNode(std::string name);

    // The format the node has by nature, used when it is connected with no format.
    virtual std::optional<AudioFormat> intrinsicFormat() const { return std::nullopt; }

    // Render thread: renders cycle.frames frames into step.output(), pulling inputs through step.
    virtual void render(RenderStep& step, const RenderCycle& cycle) = 0;

    // A long offline render may cut the node's render into renderParts() parts that run as
    // stages of a pipeline: part p of a block at the same time as part p + 1 of the block before,
    // on another thread. Part 0 renders from the inputs into step.output(); each later part works
    // in place on `buffer`, which holds what the part before left there for the same block. The
    // parts of a block in turn do what render() does.
    virtual uint32_t renderParts() const { return 1; }
    virtual void renderPart(RenderStep& step, const RenderCycle& cycle, uint32_t /*part*/, AudioBuffer& /*buffer*/) {
        render(step, cycle);
    }

    // Off the render thread, while no render uses the node: get ready to render at this format
    // and at most maxFrames frames per call. needsPrepare tells whether that is still to do.
    virtual bool needsPrepare(const AudioFormat& /*format*/, uint32_t /*maxFrames*/) const { return false; }
    virtual void prepareRender(const AudioFormat& /*format*/, uint32_t /*maxFrames*/) {}

    // While no render uses the node: forget what was playing (engine reset).
    virtual void resetRender() {}
    // After the node left its engine and no render uses it any more.
    virtual void didDetach() {}
    // The engine is about to start (live or offline) with the node attached.
    virtual void willStart(bool /*offline*/) {}
    // The engine stopped.
    virtual void didStop() {}

private:
    friend class AudioEngine;
    friend class RenderPlan;
    friend class RenderStep;

    void writeRenderTime(int64_t sampleTime, double sampleRate, uint64_t hostTime);
    std::shared_ptr<AudioTap> takeTap(uint32_t bus);

    mutable std::mutex nameLock_;
    std::string name_;
    std::atomic<AudioEngine*> engine_{nullptr};
    std::atomic<float> volume_{1};
    std::atomic<float> pan_{0};

    // Last render time, written by the render thread under a sequence counter.
    std::atomic<uint32_t> timeSequence_{0};
    std::atomic<int64_t> renderSample_{0};
    std::atomic<uint64_t> renderHost_{0};
    std::atomic<double> renderRate_{0};

    // Timeline of a node rendered on demand behind a rate node (render thread).
    int64_t pulledTime_ = 0;

    // Taps by output bus; changed under the engine's graph lock.
    std::vector<std::shared_ptr<AudioTap>> taps_;
};

}  // namespace tl
