#pragma once
// The render plan: an engine's graph compiled for the render thread. It is built off the render
// thread from the engine's nodes and connections, with every buffer it needs made beforehand, and
// published to the render thread atomically; a replaced plan is freed off the render thread once
// no render uses it. Rendering a plan allocates nothing and takes no lock.
//
// Nodes render once per cycle in an order where every source comes before its consumers. Each
// output rate forms a rate domain: in a cycle of N frames at the output rate R, a domain at rate r
// renders floor((T+N)·r/R) − floor(T·r/R) frames (T = frames rendered before), so one output
// feeds any number of consumers (fan-out) and conversions between domains run on exact counts.
// The inputs of a rate node (varispeed, time-pitch) are pulled on demand instead: the chain
// behind it that feeds nothing else renders as many frames as the rate processor asks for.
//
// Offline, a mixer's inputs whose sources feed nothing else (branches: a lane's player, its
// effects and its lane mixer) may render at once on the render workers, each branch with the
// conversion of its way into the mixer; the mixer then sums them in its own input order, so the
// output is the same bit for bit on any number of threads. Only the outermost mixer with two or
// more such inputs fans out. Live renders never do: they run every step on the device's thread.
//
// A render of many blocks at once may also pipeline a plan shaped as one fan, its mixer, then a
// plain chain in the output's rate: the mixer and every step after it are a stage of their own
// (or several, for a node that renders in parts), one block behind the stage before, and all
// stages run as tasks next to the branches. While the workers render the branches of block N,
// the mixer mixes block N-1, the step after it works on N-2, and so on; the serial end of the
// graph thus costs the time of its slowest stage, not of all of them. Each stage keeps its own
// copy of the cycle it is on, and takes the block the stage (or the branch) before it finished
// by swapping buffers with it between blocks. Nothing renders past the last block asked for.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFormat.h"
#include "audio/StreamResampler.h"

namespace tl {

class AudioNode;
class AudioTap;
class RenderPlan;
class RenderStep;

// What a node renders in one call.
struct RenderCycle {
    uint32_t frames = 0;
    int64_t sampleTime = 0;   // the node's own timeline, frames at `sampleRate`
    double sampleRate = 0;
    uint64_t hostTime = 0;    // monotonic ns at which frame 0 is heard (offline: a synthetic clock)
    bool offline = false;
    // Frames a start "at the next render" waits so that it is heard together with starts in the
    // other rate domains, whose way to the output passes through resamplers of other delays.
    int64_t alignFrames = 0;

    uint64_t hostTimeAt(int64_t frame) const {
        if (sampleRate <= 0) return hostTime;
        const double offset = static_cast<double>(frame) * 1e9 / sampleRate;
        return offset <= 0 ? hostTime - static_cast<uint64_t>(-offset) : hostTime + static_cast<uint64_t>(offset);
    }
};

// The volume and pan of one mixer input bus (its mixing destination); any thread writes them, the
// render thread reads them once per block.
struct MixerInputParams {
    std::atomic<float> volume{1};
    std::atomic<float> pan{0};
};

// State of one connection that outlives plans: the resampler's stream, the last gains of a
// mixer input (for ramps) and the read position of a pulled input on a block rendered once.
struct LinkState {
    enum class Mode { direct, resample, pull, pullResample, blockRead };

    LinkState(Mode mode, const AudioFormat& source, const AudioFormat& dest) : mode(mode), source(source), dest(dest) {}
    bool fits(Mode m, const AudioFormat& s, const AudioFormat& d) const { return m == mode && s == source && d == dest; }
    void reset();

    Mode mode;
    AudioFormat source;
    AudioFormat dest;
    std::unique_ptr<StreamResampler> resampler;
    float gains[AudioFormat::kMaxChannels] = {};
    bool gainsSet = false;
    uint64_t cycle = ~uint64_t(0);   // cycle whose source block was taken in already
    uint32_t cursor = 0;             // blockRead: frames of the source block handed out this cycle
};

// One input bus of a node in a plan.
class InputLink {
public:
    uint32_t bus() const { return bus_; }
    const AudioFormat& sourceFormat() const { return state_->source; }
    // Mixer inputs: their volume and pan, else nullptr.
    MixerInputParams* mixParams() const { return mixParams_; }
    LinkState& state() { return *state_; }

    // The input's next `frames` frames, converted to the consumer's format (rate and channels).
    // The answer is the source's own output when nothing needs converting.
    const AudioBuffer& fetch(uint32_t frames);

private:
    friend class RenderPlan;
    const AudioBuffer& convert(uint32_t frames);
    // On a render worker: the conversion done ahead, for the consumer's fetch in the same cycle.
    void prefetch(uint32_t frames);

    const AudioBuffer* prefetched_ = nullptr;
    uint64_t prefetchedCycle_ = ~uint64_t(0);
    uint32_t prefetchedFrames_ = 0;
    uint32_t bus_ = 0;
    RenderStep* source_ = nullptr;
    RenderStep* consumer_ = nullptr;
    RenderPlan* plan_ = nullptr;
    LinkState* state_ = nullptr;
    MixerInputParams* mixParams_ = nullptr;
    AudioBuffer* scratch_ = nullptr;      // converted frames, consumer channels
    AudioBuffer* mapScratch_ = nullptr;   // source frames mapped to consumer channels before resampling
};

// One node in a plan: its output buffer, its inputs and its taps.
class RenderStep {
public:
    AudioNode& node() { return *node_; }
    AudioBuffer& output() { return *output_; }
    const AudioFormat& format() const { return format_; }
    uint32_t capacity() const { return output_->frameCapacity(); }
    size_t inputCount() const { return inputs_.size(); }
    InputLink& input(size_t index) { return inputs_[index]; }
    InputLink* inputOnBus(uint32_t bus);
    bool isPulled() const { return pulled_; }

    // Pulled steps: renders the next `frames` frames (at most capacity()) into output().
    void pull(uint32_t frames);

private:
    friend class RenderPlan;
    friend class InputLink;
    void run(const RenderCycle& cycle);
    // One part of a node that renders in parts, into `buffer` (the step's output for part 0).
    void runPart(const RenderCycle& cycle, uint32_t part, uint32_t parts, AudioBuffer& buffer);
    uint64_t cycleId() const;

    AudioNode* node_ = nullptr;
    RenderPlan* plan_ = nullptr;
    AudioFormat format_;
    AudioBuffer* output_ = nullptr;
    std::vector<InputLink> inputs_;
    std::vector<AudioTap*> taps_;
    bool pulled_ = false;
    uint32_t stage_ = 0;   // 1 + its index among the pipelined chain's stages; 0 outside the chain
    uint32_t domain_ = 0;
    int64_t ownTime_ = 0;  // pulled steps keep their own timeline
};

// What a plan is built from; the engine fills it under its graph lock.
struct GraphConnection {
    std::shared_ptr<AudioNode> source;
    uint32_t sourceBus = 0;
    std::shared_ptr<AudioNode> dest;
    uint32_t destBus = 0;
    AudioFormat format;
    bool implicitFormat = false;        // chosen by the engine, not by the caller
    std::shared_ptr<LinkState> link;    // kept across plans while it fits
};

struct GraphDescription {
    std::shared_ptr<AudioNode> output;  // the output node; always rendered
    std::shared_ptr<AudioNode> input;   // the input node when it exists; rendered too
    std::vector<GraphConnection>* connections = nullptr;
    AudioFormat outputFormat;
    uint32_t maxFrames = 4096;          // the largest cycle at the output rate
};

class RenderPlan {
public:
    // Off the render thread. Updates the link states held by the connections.
    static std::unique_ptr<RenderPlan> build(const GraphDescription& graph);
    ~RenderPlan();

    const AudioFormat& outputFormat() const { return outputFormat_; }
    uint32_t maxFrames() const { return maxFrames_; }

    // Every node the plan renders with the format and block size it renders at.
    struct Participant {
        AudioNode* node;
        AudioFormat format;
        uint32_t maxFrames;
    };
    const std::vector<Participant>& participants() const { return participants_; }
    bool contains(const AudioNode* node) const;
    // True when an offline render of the plan shares branches out to the render workers.
    bool hasBranches() const { return !fans_.empty(); }
    bool holdsTap(const AudioTap* tap) const;

    // True when a render of many blocks overlaps the steps of the chain after the fan's mixer
    // with each other and with the branches of later blocks.
    bool pipelines() const { return !stages_.empty(); }

    // Render thread: renders `frames` frames (any count; done in blocks of at most maxFrames())
    // of the output node, calling `deliver(buffer, offset, count)` for each block. `threads`:
    // the most threads an offline render may share its branches out to, this one included
    // (0: one per core); live renders give 1.
    template <class Deliver>
    void render(uint32_t frames, int64_t& rootTime, uint64_t hostTime, bool offline, uint32_t threads,
                Deliver&& deliver) {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, maxFrames_);
            renderCycle(n, rootTime, hostTimeAfter(hostTime, done), offline, threads);
            rootTime += n;
            deliver(*outputBuffer_, done, n);
            done += n;
        }
    }

    // Offline, on the render thread: renders `frames` frames like render(), pipelined where the
    // plan allows it and `threads` is not 1. A pipelined render's branches run as many blocks
    // ahead of the block delivered as the chain has stages, the mixer among them (which runs one
    // less ahead); `deliver` must not change the graph.
    using BlockSink = void (*)(void* context, const AudioBuffer& buffer, uint64_t offset, uint32_t count);
    void renderBlocks(uint64_t frames, int64_t& rootTime, uint64_t hostTime, uint32_t threads, BlockSink deliver,
                      void* context);

private:
    friend class InputLink;
    friend class RenderStep;
    struct Domain {
        double rate = 0;
        uint32_t capacity = 0;
        double latency = 0;   // seconds from this domain to the output (resamplers on the way)
        RenderCycle cycle;
    };

    // One input of a mixer with everything behind it, which feeds nothing else.
    struct Branch {
        std::vector<RenderStep*> steps;  // sources first; pulled steps render inside their consumer
        InputLink* link = nullptr;       // the mixer's input the branch arrives on
        uint32_t consumerDomain = 0;
        // Pipelined renders: the block as it arrives (converted), until it is handed to the
        // mixer, and the buffer it is then swapped with.
        const AudioBuffer* ready = nullptr;
        AudioBuffer* spare = nullptr;
    };
    struct Fan {
        std::vector<Branch> branches;
    };
    // A step of the offline order: a step, or a mixer's branches just before the mixer.
    struct Stage {
        RenderStep* step = nullptr;
        Fan* fan = nullptr;
    };
    // One stage of the pipelined chain (a step, or one part of a step that renders in parts)
    // with the cycle it is on, which trails the rest of the plan's while a pipelined render runs
    // and is the plan's own otherwise.
    struct ChainStage {
        RenderStep* step = nullptr;
        uint32_t part = 0;
        uint32_t parts = 1;
        uint64_t cycleId = 0;
        RenderCycle cycle;
        int64_t block = -1;             // a pipelined render's block it is on; -1: none
        // Stages after the first: the buffer holding the block the stage before finished, which
        // this stage reads (a first part) or works on in place (a later part).
        AudioBuffer* work = nullptr;
    };

    RenderPlan() = default;
    uint64_t hostTimeAfter(uint64_t hostTime, uint64_t frames) const {
        return hostTime + static_cast<uint64_t>(static_cast<double>(frames) * 1e9 / outputFormat_.sampleRate);
    }
    void beginCycle(uint32_t frames, int64_t rootTime, uint64_t hostTime, bool offline);
    // Every chain stage on the plan's cycle under way.
    void holdChainCycles();
    // Stage `index` (after the first) takes on the block the stage before it finished.
    void handOver(size_t index);
    // The mixer (the first stage) takes on the block the branch finished.
    void handOver(Branch& branch, const ChainStage& mixer);
    void runStage(ChainStage& stage);
    void finishParts();
    const RenderCycle& cycleOf(const RenderStep& step) const {
        return step.stage_ ? stages_[step.stage_ - 1].cycle : domains_[step.domain_].cycle;
    }
    void renderCycle(uint32_t frames, int64_t rootTime, uint64_t hostTime, bool offline, uint32_t threads);
    void renderPipelined(uint64_t frames, int64_t& rootTime, uint64_t hostTime, uint32_t threads, BlockSink deliver,
                         void* context);
    // The fan's branches at once (none when `fan` is null), with chain stages [firstStage,
    // firstStage + stageCount) as more tasks. `holdBlocks`: the branches keep their blocks for
    // handOver() instead of leaving them on their links.
    void renderFan(Fan* fan, uint32_t threads, uint32_t firstStage = 0, uint32_t stageCount = 0,
                   bool holdBlocks = false);
    void renderBranch(Branch& branch, bool holdBlock);
    AudioBuffer* makeBuffer(const AudioFormat& format, uint32_t frames);

    AudioFormat outputFormat_;
    uint32_t maxFrames_ = 0;
    uint32_t pulledCapacity_ = 0;
    std::vector<Domain> domains_;
    std::vector<std::unique_ptr<RenderStep>> steps_;
    std::vector<RenderStep*> order_;    // steps rendered once per cycle, sources first
    std::vector<std::unique_ptr<Fan>> fans_;
    std::vector<Stage> offlineOrder_;   // order_ with the fans' branches gathered; empty without fans
    std::vector<ChainStage> stages_;    // the fan's mixer and the steps after it, when the plan pipelines
    AudioBuffer* outputBuffer_ = nullptr;
    std::vector<Participant> participants_;

    // Render-thread state of the cycle under way (the chain stages keep their own copies).
    uint64_t cycleId_ = 0;
    uint64_t hostTime_ = 0;
    bool offline_ = false;

    // Held for the plan's life and freed with it, off the render thread.
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<std::shared_ptr<LinkState>> links_;
    std::vector<std::shared_ptr<AudioTap>> taps_;
    std::vector<std::unique_ptr<AudioBuffer>> buffers_;
};

}  // namespace tl
