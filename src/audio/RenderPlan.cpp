#include "audio/RenderPlan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "audio/AudioMixerNode.h"
#include "audio/AudioNode.h"
#include "audio/AudioRateNode.h"
#include "audio/AudioTap.h"
#include "audio/ChannelMapping.h"
#include "audio/RenderWorkers.h"

namespace tl {

namespace {

__extension__ using WideInt = __int128;

bool isWhole(double value) { return value == std::floor(value) && value < 1e12; }

// floor(frames · rate / rootRate), exact for whole-number rates.
int64_t scaledFrames(int64_t frames, double rate, double rootRate) {
    if (rate == rootRate) return frames;
    if (isWhole(rate) && isWhole(rootRate) && rootRate > 0) {
        const WideInt product = static_cast<WideInt>(frames) * static_cast<int64_t>(rate);
        return static_cast<int64_t>(product / static_cast<int64_t>(rootRate));
    }
    return static_cast<int64_t>(std::floor(static_cast<long double>(frames) * rate / rootRate));
}

uint32_t capacityAt(uint32_t maxFrames, double rate, double rootRate) {
    return static_cast<uint32_t>(std::ceil(static_cast<double>(maxFrames) * rate / rootRate)) + 2;
}

}  // namespace

void LinkState::reset() {
    if (resampler) resampler->reset();
    gainsSet = false;
    cycle = ~uint64_t(0);
    cursor = 0;
}

// ---- render thread ----

uint64_t RenderStep::cycleId() const { return stage_ ? plan_->stages_[stage_ - 1].cycleId : plan_->cycleId_; }

const AudioBuffer& InputLink::fetch(uint32_t frames) {
    if (prefetchedCycle_ == consumer_->cycleId() && prefetchedFrames_ == frames) return *prefetched_;
    return convert(frames);
}

void InputLink::prefetch(uint32_t frames) {
    prefetched_ = &convert(frames);
    prefetchedFrames_ = frames;
    prefetchedCycle_ = consumer_->cycleId();
}

const AudioBuffer& InputLink::convert(uint32_t frames) {
    LinkState& state = *state_;
    const uint32_t destChannels = state.dest.channelCount;
    auto mapped = [&](const AudioBuffer& source, uint32_t count) -> const AudioBuffer& {
        if (source.channelCount() == destChannels) return source;
        mapChannels(source.channels(), source.channelCount(), scratch_->channels(), destChannels, count);
        scratch_->setFrameLength(count);
        return *scratch_;
    };
    switch (state.mode) {
        case LinkState::Mode::direct:
            return mapped(source_->output(), frames);
        case LinkState::Mode::pull:
            source_->pull(frames);
            return mapped(source_->output(), frames);
        case LinkState::Mode::resample: {
            // The source rendered its own domain's frames this cycle; they go in once.
            if (state.cycle != consumer_->cycleId()) {
                state.cycle = consumer_->cycleId();
                const AudioBuffer& source = source_->output();
                const uint32_t count = source.frameLength();
                if (source.channelCount() == destChannels) {
                    state.resampler->push(source.channels(), count);
                } else {
                    mapChannels(source.channels(), source.channelCount(), mapScratch_->channels(), destChannels, count);
                    state.resampler->push(mapScratch_->channels(), count);
                }
            }
            state.resampler->pull(scratch_->channels(), frames);
            scratch_->setFrameLength(frames);
            return *scratch_;
        }
        case LinkState::Mode::pullResample: {
            state.resampler->pullFrom(scratch_->channels(), frames, [&](uint32_t count) -> const float* const* {
                source_->pull(count);
                const AudioBuffer& source = source_->output();
                mapChannels(source.channels(), source.channelCount(), mapScratch_->channels(), destChannels, count);
                return mapScratch_->channels();
            });
            scratch_->setFrameLength(frames);
            return *scratch_;
        }
        case LinkState::Mode::blockRead: {
            // A consumer that pulls reads a source rendered once per cycle: it gets that block in
            // order and silence once the block is used up.
            if (state.cycle != consumer_->cycleId()) {
                state.cycle = consumer_->cycleId();
                state.cursor = 0;
            }
            const AudioBuffer& source = source_->output();
            const uint32_t available = source.frameLength() > state.cursor ? source.frameLength() - state.cursor : 0;
            const uint32_t count = std::min(frames, available);
            const float* planes[AudioFormat::kMaxChannels];
            for (uint32_t c = 0; c < source.channelCount(); ++c) planes[c] = source.channel(c) + state.cursor;
            mapChannels(planes, source.channelCount(), scratch_->channels(), destChannels, count);
            for (uint32_t c = 0; c < destChannels; ++c)
                std::memset(scratch_->channel(c) + count, 0, sizeof(float) * (frames - count));
            state.cursor += count;
            scratch_->setFrameLength(frames);
            return *scratch_;
        }
    }
    return source_->output();
}

InputLink* RenderStep::inputOnBus(uint32_t bus) {
    for (auto& link : inputs_)
        if (link.bus() == bus) return &link;
    return nullptr;
}

void RenderStep::run(const RenderCycle& cycle) {
    node_->render(*this, cycle);
    output_->setFrameLength(cycle.frames);
    node_->writeRenderTime(cycle.sampleTime, cycle.sampleRate, cycle.hostTime);
    for (AudioTap* tap : taps_)
        tap->write(*output_, cycle.frames, cycle.sampleTime, cycle.hostTime, cycle.sampleRate, cycle.offline);
}

void RenderStep::runPart(const RenderCycle& cycle, uint32_t part, uint32_t parts, AudioBuffer& buffer) {
    node_->renderPart(*this, cycle, part, buffer);
    buffer.setFrameLength(cycle.frames);
    if (part + 1 < parts) return;
    // The node's render is done with its last part: only then is it heard and tapped.
    node_->writeRenderTime(cycle.sampleTime, cycle.sampleRate, cycle.hostTime);
    for (AudioTap* tap : taps_)
        tap->write(buffer, cycle.frames, cycle.sampleTime, cycle.hostTime, cycle.sampleRate, cycle.offline);
}

void RenderStep::pull(uint32_t frames) {
    RenderCycle cycle;
    cycle.frames = std::min(frames, capacity());
    cycle.sampleTime = node_->pulledTime_;
    cycle.sampleRate = format_.sampleRate;
    cycle.hostTime = plan_->hostTime_;
    cycle.offline = plan_->offline_;
    run(cycle);
    node_->pulledTime_ += cycle.frames;
}

void RenderPlan::beginCycle(uint32_t frames, int64_t rootTime, uint64_t hostTime, bool offline) {
    ++cycleId_;
    hostTime_ = hostTime;
    offline_ = offline;
    const double rootRate = outputFormat_.sampleRate;
    for (Domain& domain : domains_) {
        const int64_t start = scaledFrames(rootTime, domain.rate, rootRate);
        const int64_t end = scaledFrames(rootTime + frames, domain.rate, rootRate);
        domain.cycle.frames = static_cast<uint32_t>(std::min<int64_t>(end - start, domain.capacity));
        domain.cycle.sampleTime = start;
        domain.cycle.sampleRate = domain.rate;
        // A domain is heard later than the output's own frames by the resamplers on its way.
        domain.cycle.hostTime = hostTime + static_cast<uint64_t>(domain.latency * 1e9);
        domain.cycle.offline = offline;
    }
}

void RenderPlan::holdChainCycles() {
    for (ChainStage& stage : stages_) {
        stage.cycleId = cycleId_;
        stage.cycle = domains_.front().cycle;
    }
}

void RenderPlan::renderCycle(uint32_t frames, int64_t rootTime, uint64_t hostTime, bool offline, uint32_t threads) {
    beginCycle(frames, rootTime, hostTime, offline);
    holdChainCycles();
    if (offline && threads != 1 && !offlineOrder_.empty()) {
        for (const Stage& stage : offlineOrder_) {
            if (stage.fan) renderFan(stage.fan, threads);
            else stage.step->run(cycleOf(*stage.step));
        }
        return;
    }
    for (RenderStep* step : order_) step->run(cycleOf(*step));
}

void RenderPlan::renderBlocks(uint64_t frames, int64_t& rootTime, uint64_t hostTime, uint32_t threads,
                              BlockSink deliver, void* context) {
    if (pipelines() && threads != 1 && frames > maxFrames_) {
        renderPipelined(frames, rootTime, hostTime, threads, deliver, context);
        return;
    }
    for (uint64_t done = 0; done < frames;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames - done, maxFrames_));
        renderCycle(n, rootTime, hostTimeAfter(hostTime, done), true, threads);
        rootTime += n;
        deliver(context, *outputBuffer_, done, n);
        done += n;
    }
}

// Step t renders the branches of block t while chain stage k (from 0, the fan's mixer) works on
// block t-1-k, all as tasks of one job. Between two steps, on this thread alone: the last
// stage's block is delivered, every stage takes on the block the stage before it finished, and
// the mixer takes the branches' blocks, each swapped out of the buffer its branch fills next.
// The blocks' frames and times are those of the same blocks rendered one by one.
//
// The mixer's cycle id is that of the block its branches are on, not of the block it mixes: the
// branches' conversions take in each new block by that id, and the mixer's reads are matched to
// it when the blocks are handed over.
void RenderPlan::renderPipelined(uint64_t frames, int64_t& rootTime, uint64_t hostTime, uint32_t threads,
                                 BlockSink deliver, void* context) {
    Fan& fan = *offlineOrder_.front().fan;
    const uint64_t blocks = (frames + maxFrames_ - 1) / maxFrames_;
    const int64_t startTime = rootTime;
    const auto countOf = [&](uint64_t block) {
        return static_cast<uint32_t>(std::min<uint64_t>(frames - block * maxFrames_, maxFrames_));
    };
    const auto begin = [&](uint64_t block) {
        const uint64_t offset = block * maxFrames_;
        beginCycle(countOf(block), startTime + static_cast<int64_t>(offset), hostTimeAfter(hostTime, offset), true);
    };

    const auto depth = static_cast<uint32_t>(stages_.size());
    ChainStage& mixer = stages_.front();
    for (ChainStage& stage : stages_) stage.block = -1;
    begin(0);
    mixer.cycleId = cycleId_;
    renderFan(&fan, threads, 0, 0, true);
    for (uint64_t step = 1; step < blocks + depth; ++step) {
        for (size_t k = depth; k-- > 1;) handOver(k);
        mixer.cycle = domains_.front().cycle;
        mixer.block = step - 1 < blocks ? static_cast<int64_t>(step - 1) : -1;

        const bool lanes = step < blocks;
        if (lanes) begin(step);
        else ++cycleId_;
        mixer.cycleId = cycleId_;
        if (mixer.block >= 0)
            for (Branch& branch : fan.branches) handOver(branch, mixer);
        // Stage k is on block step - 1 - k: the stages that have a block form one run.
        const auto firstStage = static_cast<uint32_t>(step > blocks ? step - blocks : 0);
        const auto lastStage = static_cast<uint32_t>(std::min<uint64_t>(step, depth)) - 1;
        renderFan(lanes ? &fan : nullptr, threads, firstStage, lastStage + 1 - firstStage, true);

        if (const int64_t done = stages_.back().block; done >= 0) {
            const uint64_t offset = static_cast<uint64_t>(done) * maxFrames_;
            const uint32_t count = countOf(static_cast<uint64_t>(done));
            rootTime = startTime + static_cast<int64_t>(offset + count);
            try {
                deliver(context, *outputBuffer_, offset, count);
            } catch (...) {
                finishParts();
                throw;
            }
        }
    }
}

// The branch's block goes to the mixer in the buffer it was converted into; the branch (its
// conversion, or its last step when it arrives as it is) fills the other one next.
void RenderPlan::handOver(Branch& branch, const ChainStage& mixer) {
    InputLink& link = *branch.link;
    if (branch.ready == link.scratch_) std::swap(link.scratch_, branch.spare);
    else std::swap(link.source_->output_, branch.spare);
    link.prefetched_ = branch.spare;
    link.prefetchedCycle_ = mixer.cycleId;
    link.prefetchedFrames_ = mixer.cycle.frames;
}

void RenderPlan::handOver(size_t index) {
    ChainStage& stage = stages_[index];
    ChainStage& before = stages_[index - 1];
    stage.cycleId = before.cycleId;
    stage.cycle = before.cycle;
    stage.block = before.block;
    if (stage.block < 0) return;
    // The stage before gets a buffer to fill with its next block; this one takes the block it made.
    std::swap(before.part == 0 ? before.step->output_ : before.work, stage.work);
    if (stage.part > 0) return;
    InputLink& link = stage.step->inputs_.front();
    link.prefetched_ = stage.work;
    link.prefetchedCycle_ = stage.cycleId;
    link.prefetchedFrames_ = stage.cycle.frames;
}

// A render given up between two blocks: the later parts of every node rendered in parts catch up
// with its first, so that no node is left halfway through a block, its parts out of step.
void RenderPlan::finishParts() {
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t k = stages_.size(); k-- > 1;) {
            ChainStage& stage = stages_[k];
            if (stage.part == 0 || stages_[k - 1].block <= stage.block) continue;
            handOver(k);
            runStage(stage);
            moved = true;
        }
    }
}

void RenderPlan::runStage(ChainStage& stage) {
    if (stage.parts == 1) {
        stage.step->run(stage.cycle);
        return;
    }
    AudioBuffer& buffer = stage.part == 0 ? *stage.step->output_ : *stage.work;
    stage.step->runPart(stage.cycle, stage.part, stage.parts, buffer);
}

void RenderPlan::renderFan(Fan* fan, uint32_t threads, uint32_t firstStage, uint32_t stageCount, bool holdBlocks) {
    struct Run {
        RenderPlan* plan;
        Fan* fan;
        uint32_t firstStage;
        uint32_t stages;   // tasks before the branches
        bool holdBlocks;
    } run{this, fan, firstStage, stageCount, holdBlocks};
    RenderWorkers& workers = RenderWorkers::shared();
    if (threads == 0) threads = workers.threadCount() + 1;
    const auto branches = fan ? static_cast<uint32_t>(fan->branches.size()) : 0u;
    workers.run([](void* context, uint32_t index) {
        auto& run = *static_cast<Run*>(context);
        // The chain's stages first: each is a serial run of one unit, and the calling thread
        // starts on the first task.
        if (index < run.stages) {
            run.plan->runStage(run.plan->stages_[run.firstStage + index]);
        } else {
            run.plan->renderBranch(run.fan->branches[index - run.stages], run.holdBlocks);
        }
    }, &run, branches + stageCount, threads);
}

void RenderPlan::renderBranch(Branch& branch, bool holdBlock) {
    for (RenderStep* step : branch.steps) step->run(domains_[step->domain_].cycle);
    const uint32_t frames = domains_[branch.consumerDomain].cycle.frames;
    // A pipelined render's mixer reads the link while this block renders: it is handed over later.
    if (holdBlock) branch.ready = &branch.link->convert(frames);
    else branch.link->prefetch(frames);
}

// ---- building ----

RenderPlan::~RenderPlan() = default;

AudioBuffer* RenderPlan::makeBuffer(const AudioFormat& format, uint32_t frames) {
    buffers_.push_back(std::make_unique<AudioBuffer>(format, frames));
    return buffers_.back().get();
}

bool RenderPlan::contains(const AudioNode* node) const {
    for (const auto& participant : participants_)
        if (participant.node == node) return true;
    return false;
}

bool RenderPlan::holdsTap(const AudioTap* tap) const {
    for (const auto& held : taps_)
        if (held.get() == tap) return true;
    return false;
}

std::unique_ptr<RenderPlan> RenderPlan::build(const GraphDescription& graph) {
    std::unique_ptr<RenderPlan> plan(new RenderPlan());
    plan->outputFormat_ = graph.outputFormat;
    plan->maxFrames_ = std::max<uint32_t>(graph.maxFrames, 1);
    const double rootRate = graph.outputFormat.sampleRate;
    auto& connections = *graph.connections;

    std::unordered_map<AudioNode*, std::vector<GraphConnection*>> inputsOf;
    for (auto& connection : connections) inputsOf[connection.dest.get()].push_back(&connection);
    for (auto& [node, list] : inputsOf)
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->destBus < b->destBus; });

    // Only what the roots pull renders.
    std::vector<std::shared_ptr<AudioNode>> reached;
    std::unordered_set<AudioNode*> seen;
    std::vector<std::shared_ptr<AudioNode>> pending;
    for (const auto& root : {graph.output, graph.input})
        if (root) pending.push_back(root);
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        if (!seen.insert(node.get()).second) continue;
        reached.push_back(node);
        for (GraphConnection* connection : inputsOf[node.get()]) pending.push_back(connection->source);
    }

    std::unordered_map<AudioNode*, std::vector<GraphConnection*>> consumersOf;
    for (const auto& node : reached)
        for (GraphConnection* connection : inputsOf[node.get()]) consumersOf[connection->source.get()].push_back(connection);

    // A chain that feeds a rate node and nothing else renders on demand.
    auto isRateNode = [](AudioNode* node) { return dynamic_cast<AudioRateNode*>(node) != nullptr; };
    std::unordered_set<AudioNode*> pulled;
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& node : reached) {
            if (pulled.count(node.get()) || node == graph.output || node == graph.input) continue;
            const auto& consumers = consumersOf[node.get()];
            if (consumers.size() != 1) continue;
            AudioNode* consumer = consumers.front()->dest.get();
            if (isRateNode(consumer) || pulled.count(consumer)) {
                pulled.insert(node.get());
                changed = true;
            }
        }
    }

    auto formatOf = [&](const std::shared_ptr<AudioNode>& node) -> AudioFormat {
        if (node == graph.output) return graph.outputFormat;
        const auto& consumers = consumersOf[node.get()];
        if (!consumers.empty()) return consumers.front()->format;
        if (auto own = node->intrinsicFormat(); own && own->isValid()) return *own;
        return AudioFormat{rootRate, 2};
    };

    // Rate domains, the output's first.
    auto domainFor = [&](double rate) -> uint32_t {
        for (uint32_t i = 0; i < plan->domains_.size(); ++i)
            if (plan->domains_[i].rate == rate) return i;
        Domain domain;
        domain.rate = rate;
        domain.capacity = capacityAt(plan->maxFrames_, rate, rootRate);
        plan->domains_.push_back(domain);
        return static_cast<uint32_t>(plan->domains_.size() - 1);
    };
    domainFor(rootRate);

    std::unordered_map<AudioNode*, RenderStep*> stepOf;
    for (const auto& node : reached) {
        auto step = std::make_unique<RenderStep>();
        step->node_ = node.get();
        step->plan_ = plan.get();
        step->format_ = formatOf(node);
        step->pulled_ = pulled.count(node.get()) > 0;
        if (!step->pulled_) step->domain_ = domainFor(step->format_.sampleRate);
        stepOf[node.get()] = step.get();
        plan->steps_.push_back(std::move(step));
        plan->nodes_.push_back(node);
    }
    // Chains behind a rate node render in blocks of the rate processor's asking (up to 1024 at a
    // time) or of any domain.
    plan->pulledCapacity_ = std::max<uint32_t>(plan->maxFrames_ + 2, 4096);
    for (const Domain& domain : plan->domains_) plan->pulledCapacity_ = std::max(plan->pulledCapacity_, domain.capacity);
    for (auto& step : plan->steps_) {
        const uint32_t capacity = step->pulled_ ? plan->pulledCapacity_ : plan->domains_[step->domain_].capacity;
        step->output_ = plan->makeBuffer(step->format_, capacity);
        if (step.get() == stepOf[graph.output.get()]) plan->outputBuffer_ = step->output_;
    }

    // Inputs.
    for (const auto& node : reached) {
        RenderStep& step = *stepOf[node.get()];
        const bool consumerPulls = step.pulled_ || isRateNode(node.get());
        auto* mixer = dynamic_cast<AudioMixerNode*>(node.get());
        for (GraphConnection* connection : inputsOf[node.get()]) {
            RenderStep& source = *stepOf[connection->source.get()];
            const AudioFormat& from = source.format_;
            const AudioFormat& to = step.format_;
            const bool sameRate = from.sampleRate == to.sampleRate;
            using Mode = LinkState::Mode;
            Mode mode;
            if (source.pulled_) mode = sameRate ? Mode::pull : Mode::pullResample;
            else if (consumerPulls) mode = Mode::blockRead;
            else mode = sameRate ? Mode::direct : Mode::resample;

            const uint32_t sourceCapacity = source.capacity();
            const uint32_t destCapacity = consumerPulls ? std::max(step.capacity(), plan->pulledCapacity_) : step.capacity();
            if (!connection->link || !connection->link->fits(mode, from, to)) {
                auto link = std::make_shared<LinkState>(mode, from, to);
                if (mode == Mode::resample || mode == Mode::pullResample)
                    link->resampler = std::make_unique<StreamResampler>(from.sampleRate, to.sampleRate, to.channelCount,
                                                                        sourceCapacity, destCapacity);

                connection->link = std::move(link);
            }
            InputLink input;
            input.bus_ = connection->destBus;
            input.source_ = &source;
            input.consumer_ = &step;
            input.plan_ = plan.get();
            input.state_ = connection->link.get();
            plan->links_.push_back(connection->link);
            if (mixer) input.mixParams_ = &mixer->inputParams(connection->destBus);
            const bool converts = mode != Mode::direct && mode != Mode::pull;
            if (converts || from.channelCount != to.channelCount)
                input.scratch_ = plan->makeBuffer(to, destCapacity);
            if (mode == Mode::resample || mode == Mode::pullResample)
                input.mapScratch_ = plan->makeBuffer(AudioFormat{from.sampleRate, to.channelCount}, sourceCapacity);
            step.inputs_.push_back(input);
        }
    }

    // Delays on the way to the output, per domain: the longest path of resamplers from the
    // domain's nodes to the output. Starts are aligned to the slowest domain.
    // (Domains that feed each other in a ring stop growing after one round per domain.)
    bool changed = true;
    for (size_t round = 0; changed && round <= plan->domains_.size(); ++round) {
        changed = false;
        for (auto& step : plan->steps_) {
            if (step->pulled_) continue;
            for (const InputLink& input : step->inputs_) {
                if (input.state_->mode != LinkState::Mode::resample || input.source_->pulled_) continue;
                const double through = plan->domains_[step->domain_].latency +
                                       input.state_->resampler->latencyFrames() / step->format_.sampleRate;
                Domain& from = plan->domains_[input.source_->domain_];
                if (through > from.latency + 1e-12) {
                    from.latency = through;
                    changed = true;
                }
            }
        }
    }
    double slowest = 0;
    for (const Domain& domain : plan->domains_) slowest = std::max(slowest, domain.latency);
    for (Domain& domain : plan->domains_)
        domain.cycle.alignFrames = std::llround((slowest - domain.latency) * domain.rate);

    // Order: every source before its consumers; pulled chains are rendered by their consumer.
    std::unordered_set<AudioNode*> visited;
    std::function<void(AudioNode*)> visit = [&](AudioNode* node) {
        if (!visited.insert(node).second) return;
        for (GraphConnection* connection : inputsOf[node]) visit(connection->source.get());
        if (!pulled.count(node)) plan->order_.push_back(stepOf[node]);
    };
    visit(graph.output.get());
    if (graph.input) visit(graph.input.get());

    // Branches that may render at once offline: from the output towards the sources, the first
    // mixer with two or more inputs whose whole source side feeds nothing else and renders
    // independently (no input node, no owner's render block). Mixers inside a branch stay serial.
    std::unordered_set<AudioNode*> claimed;
    std::unordered_map<RenderStep*, Fan*> fanBefore;
    for (auto it = plan->order_.rbegin(); it != plan->order_.rend(); ++it) {
        RenderStep& mixer = **it;
        if (claimed.count(mixer.node_) || !dynamic_cast<AudioMixerNode*>(mixer.node_)) continue;
        auto fan = std::make_unique<Fan>();
        std::vector<std::unordered_set<AudioNode*>> members;
        for (InputLink& link : mixer.inputs_) {
            if (link.state_->mode != LinkState::Mode::direct && link.state_->mode != LinkState::Mode::resample) continue;
            std::unordered_set<AudioNode*> side;
            bool independent = true;
            std::vector<AudioNode*> open{link.source_->node_};
            while (!open.empty() && independent) {
                AudioNode* node = open.back();
                open.pop_back();
                if (!side.insert(node).second) continue;
                independent = node != graph.input.get() && node->rendersIndependently() &&
                              consumersOf[node].size() == 1 && !claimed.count(node);
                for (GraphConnection* connection : inputsOf[node]) open.push_back(connection->source.get());
            }
            if (!independent) continue;
            Branch branch;
            branch.link = &link;
            branch.consumerDomain = mixer.domain_;
            for (RenderStep* step : plan->order_)
                if (side.count(step->node_)) branch.steps.push_back(step);
            fan->branches.push_back(std::move(branch));
            members.push_back(std::move(side));
        }
        if (fan->branches.size() < 2) continue;
        for (const auto& side : members) claimed.insert(side.begin(), side.end());
        fanBefore[&mixer] = fan.get();
        plan->fans_.push_back(std::move(fan));
    }
    if (!plan->fans_.empty()) {
        for (RenderStep* step : plan->order_) {
            if (claimed.count(step->node_)) continue;
            if (auto found = fanBefore.find(step); found != fanBefore.end()) plan->offlineOrder_.push_back({nullptr, found->second});
            plan->offlineOrder_.push_back({step, nullptr});
        }
    }

    // Pipelining: one fan, its mixer, then a plain chain in the output's rate to the output,
    // each step fed by the one before alone and rendering independently of its owner.
    const bool plain = !graph.input && pulled.empty() && plan->fans_.size() == 1 &&
                       plan->offlineOrder_.size() >= 3 && plan->offlineOrder_[0].fan && !plan->offlineOrder_[1].fan &&
                       plan->offlineOrder_[1].step->domain_ == 0 &&
                       plan->offlineOrder_.back().step == stepOf[graph.output.get()];
    // The mixer is the chain's first step; every input it has is a branch.
    std::vector<RenderStep*> chain;
    if (plain && plan->fans_.front()->branches.size() == plan->offlineOrder_[1].step->inputs_.size() &&
        plan->offlineOrder_[1].step->node_->rendersIndependently())
        chain.push_back(plan->offlineOrder_[1].step);
    for (size_t i = 2; !chain.empty() && i < plan->offlineOrder_.size(); ++i) {
        RenderStep* step = plan->offlineOrder_[i].step;
        const RenderStep* before = plan->offlineOrder_[i - 1].step;
        const bool fits = step && step->domain_ == 0 && step->inputs_.size() == 1 &&
                          step->inputs_[0].state_->mode == LinkState::Mode::direct &&
                          // A stage takes the block as the stage before left it, unmapped.
                          step->format_.channelCount == before->format_.channelCount &&
                          step->inputs_[0].source_ == before && consumersOf[before->node_].size() == 1 &&
                          (step->node_->rendersIndependently() || step->node_ == graph.output.get());
        if (!fits) {
            chain.clear();
            break;
        }
        chain.push_back(step);
    }
    for (RenderStep* step : chain) {
        step->stage_ = static_cast<uint32_t>(plan->stages_.size() + 1);
        const uint32_t parts = std::max<uint32_t>(step->node_->renderParts(), 1);
        for (uint32_t part = 0; part < parts; ++part) {
            ChainStage stage;
            stage.step = step;
            stage.part = part;
            stage.parts = parts;
            // Every step of the chain renders in the format of the one before (direct links).
            if (!plan->stages_.empty()) stage.work = plan->makeBuffer(step->format_, step->capacity());
            plan->stages_.push_back(stage);
        }
    }
    if (!chain.empty())
        for (Branch& branch : plan->fans_.front()->branches) {
            const InputLink& link = *branch.link;
            const AudioBuffer& arrival = link.scratch_ ? *link.scratch_ : *link.source_->output_;
            branch.spare = plan->makeBuffer(arrival.format(), arrival.frameCapacity());
        }

    // Taps and participants.
    for (auto& step : plan->steps_) {
        for (const auto& tap : step->node_->taps_) {
            if (!tap) continue;
            step->taps_.push_back(tap.get());
            plan->taps_.push_back(tap);
        }
        plan->participants_.push_back({step->node_, step->format_, step->capacity()});
    }
    return plan;
}

}  // namespace tl
