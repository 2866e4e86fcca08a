#include "audio/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/AudioInputNode.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioOutputNode.h"
#include "audio/AudioTap.h"
#include "audio/ChannelMapping.h"
#include "audio/OutputHub.h"
#include "audio/RenderWorkers.h"
#include "platform/Error.h"
#include "platform/HostClock.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {

namespace {

// True on a thread that is inside a render of some engine: such a thread must not render again.
thread_local bool insideRender = false;

struct RenderScope {
    RenderScope() { insideRender = true; }
    ~RenderScope() { insideRender = false; }
};

struct StartHooks {
    std::mutex lock;
    uint64_t nextToken = 1;
    std::vector<std::pair<uint64_t, AudioEngine::StartHook>> hooks;
};

StartHooks& startHooks() {
    static auto* hooks = new StartHooks;  // never destroyed: engines may start while statics go
    return *hooks;
}

constexpr AudioFormat kFallbackFormat{44100, 2};
constexpr uint32_t kFallbackFrames = 4096;

}  // namespace

class AudioEngine::Client final : public OutputClient {
public:
    explicit Client(AudioEngine& engine) : engine_(engine) {}
    void renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames,
                      const OutputRenderTime& time) override {
        engine_.renderLive(channels, channelCount, frames, time);
    }
    void outputFormatChanged(const AudioFormat& format, uint32_t maxFrames) override {
        engine_.deviceFormatChanged(format, maxFrames);
    }

private:
    AudioEngine& engine_;
};

// ---- making and ending ----

AudioEngine::AudioEngine(OutputHub& hub) : hub_(&hub) { init(); }

void AudioEngine::init() {
    client_ = std::make_unique<Client>(*this);
    output_ = std::make_shared<AudioOutputNode>();
    std::lock_guard<std::mutex> guard(graphLock_);
    attachLocked(output_);
}

AudioEngine::~AudioEngine() {
    stop();
    std::vector<std::shared_ptr<AudioNode>> nodes;
    std::vector<std::shared_ptr<AudioTap>> taps;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        connections_.clear();
        nodes.swap(nodes_);
        for (auto& node : nodes) {
            for (auto& tap : node->taps_)
                if (tap) taps.push_back(tap);
            node->taps_.clear();
            node->engine_.store(nullptr, std::memory_order_release);
        }
        plan_.store(nullptr);
    }
    while (inUse_.load() != nullptr) std::this_thread::sleep_for(std::chrono::microseconds(200));
    plans_.clear();
    for (auto& tap : taps) tap->close();
    for (auto& node : nodes) node->didDetach();
}

uint64_t AudioEngine::addStartHook(StartHook hook) {
    auto& registry = startHooks();
    std::lock_guard<std::mutex> guard(registry.lock);
    const uint64_t token = registry.nextToken++;
    registry.hooks.emplace_back(token, std::move(hook));
    return token;
}

void AudioEngine::removeStartHook(uint64_t token) {
    auto& registry = startHooks();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::erase_if(registry.hooks, [token](const auto& entry) { return entry.first == token; });
}

OutputHub& AudioEngine::outputHub() {
    std::lock_guard<std::mutex> guard(hubLock_);
    if (!hub_) hub_ = &hubSource_();
    return *hub_;
}

OutputBufferTarget* AudioEngine::outputUnit() {
    if (isInManualRenderingMode()) return nullptr;
    OutputHub& hub = outputHub();
    std::lock_guard<std::mutex> guard(hubLock_);
    if (!bufferTarget_) bufferTarget_ = std::make_unique<OutputHubBufferTarget>(hub);
    return bufferTarget_.get();
}

// ---- formats ----

void AudioEngine::learnDeviceFormat() {
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (deviceKnown_ || manual_) return;
    }
    OutputHub& hub = outputHub();
    const AudioFormat format = hub.format();
    const uint32_t frames = hub.bufferFrames();
    std::lock_guard<std::mutex> guard(graphLock_);
    if (deviceKnown_) return;
    const AudioFormat previous = defaultFormatLocked();
    deviceFormat_ = format;
    deviceMaxFrames_ = frames;
    deviceKnown_ = true;
    if (!manual_) {
        followDefaultFormatLocked(previous);
        graphChangedLocked();
    }
}

AudioFormat AudioEngine::defaultFormatLocked() const {
    if (manual_) return manualFormat_;
    return deviceFormat_.isValid() ? deviceFormat_ : kFallbackFormat;
}

AudioFormat AudioEngine::outputFormatLocked() const { return manual_ ? manualFormat_ : deviceFormat_; }

uint32_t AudioEngine::maxFramesLocked() const {
    if (manual_) return manualMaxFrames_;
    return deviceMaxFrames_ > 0 ? deviceMaxFrames_ : kFallbackFrames;
}

void AudioEngine::followDefaultFormatLocked(const AudioFormat& previous) {
    const AudioFormat now = defaultFormatLocked();
    for (auto& connection : connections_)
        if (connection.implicitFormat && connection.format == previous) connection.format = now;
}

AudioFormat AudioEngine::outputFormat() const {
    const_cast<AudioEngine*>(this)->learnDeviceFormat();
    std::lock_guard<std::mutex> guard(graphLock_);
    return outputFormatLocked();
}

double AudioEngine::outputPresentationLatency() const {
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (manual_) return 0;
    }
    return const_cast<AudioEngine*>(this)->outputHub().presentationLatency();
}

AudioFormat AudioEngine::busFormat(const AudioNode& node, uint32_t bus, bool output) const {
    const_cast<AudioEngine*>(this)->learnDeviceFormat();
    const auto* input = dynamic_cast<const AudioInputNode*>(&node);
    if (input && !output) return input->captureFormat();
    std::lock_guard<std::mutex> guard(graphLock_);
    if (&node == output_.get()) return outputFormatLocked();
    for (const auto& connection : connections_) {
        if (output && connection.source.get() == &node && connection.sourceBus == bus) return connection.format;
        if (!output && connection.dest.get() == &node && connection.destBus == bus) return connection.format;
    }
    if (input) return input->captureFormat();
    if (auto own = node.intrinsicFormat(); own && own->isValid()) return *own;
    // An input bus with nothing on it takes the node's output format; a mixer's output without a
    // connection the engine's default.
    if (!output)
        for (const auto& connection : connections_)
            if (connection.source.get() == &node) return connection.format;
    return defaultFormatLocked();
}

// ---- plans ----

void AudioEngine::graphChangedLocked() {
    if (rendering_) rebuildLocked();
}

void AudioEngine::rebuildLocked() {
    GraphDescription graph;
    graph.output = output_;
    graph.input = input_;
    graph.connections = &connections_;
    graph.outputFormat = defaultFormatLocked();
    graph.maxFrames = maxFramesLocked();
    std::unique_ptr<RenderPlan> plan = RenderPlan::build(graph);

    std::vector<const RenderPlan::Participant*> toPrepare;
    for (const auto& participant : plan->participants())
        if (participant.node->needsPrepare(participant.format, participant.maxFrames)) toPrepare.push_back(&participant);
    // A node some render may be using right now is prepared with renders held off; a new one
    // needs no such care.
    bool rendered = false;
    for (const auto* participant : toPrepare)
        for (const auto& existing : plans_)
            if (existing->contains(participant->node)) rendered = true;

    // The render workers start here, off the render thread, the first time an offline plan can
    // use them: making threads allocates.
    if (manual_ && plan->hasBranches()) RenderWorkers::shared();

    RenderPlan* fresh = plan.get();
    plans_.push_back(std::move(plan));
    auto publish = [&] {
        for (const auto* participant : toPrepare)
            participant->node->prepareRender(participant->format, participant->maxFrames);
        plan_.store(fresh);
    };
    if (rendered) {
        std::lock_guard<std::mutex> guard(renderLock_);
        publish();
    } else {
        publish();
    }
    reapRetiredLocked();
}

void AudioEngine::reapRetiredLocked() {
    if (plans_.size() < 2) return;
    RenderPlan* current = plan_.load();
    RenderPlan* busy = inUse_.load();
    std::erase_if(plans_, [&](const std::unique_ptr<RenderPlan>& plan) {
        return plan.get() != current && plan.get() != busy;
    });
}

void AudioEngine::waitUntilUnused(const std::function<bool(const RenderPlan&)>& uses) {
    while (true) {
        {
            std::lock_guard<std::mutex> guard(graphLock_);
            reapRetiredLocked();
            RenderPlan* current = plan_.load();
            bool busy = false;
            for (const auto& plan : plans_)
                if (plan.get() != current && uses(*plan)) busy = true;
            if (!busy) return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

RenderPlan* AudioEngine::acquirePlan() {
    RenderPlan* plan = plan_.load();
    while (true) {
        inUse_.store(plan);
        RenderPlan* check = plan_.load();
        if (check == plan) return plan;
        plan = check;
    }
}

void AudioEngine::runWithRenderStopped(const std::function<void()>& work) {
    std::lock_guard<std::mutex> guard(renderLock_);
    work();
}

// ---- the graph ----

void AudioEngine::attachLocked(const std::shared_ptr<AudioNode>& node) {
    AudioEngine* current = node->engine();
    if (current == this) return;
    if (current) throw Error("The node " + node->name() + " is attached to another engine.");
    node->engine_.store(this, std::memory_order_release);
    nodes_.push_back(node);
}

void AudioEngine::attach(const std::shared_ptr<AudioNode>& node) {
    if (!node) return;
    std::lock_guard<std::mutex> guard(graphLock_);
    attachLocked(node);
}

void AudioEngine::detach(const std::shared_ptr<AudioNode>& node) {
    if (!node) return;
    std::vector<std::shared_ptr<AudioTap>> taps;
    std::shared_ptr<AudioInputNode> input;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (node->engine() != this || node == output_) return;
        std::erase_if(connections_, [&](const GraphConnection& c) { return c.source == node || c.dest == node; });
        std::erase(nodes_, node);
        if (node == mainMixer_) mainMixer_.reset();
        if (node == input_) {
            input = input_;
            input_.reset();
        }
        for (auto& tap : node->taps_)
            if (tap) taps.push_back(tap);
        node->taps_.clear();
        node->engine_.store(nullptr, std::memory_order_release);
        graphChangedLocked();
    }
    waitUntilUnused([&](const RenderPlan& plan) { return plan.contains(node.get()); });
    if (input) input->closeCapture();
    for (auto& tap : taps) tap->close();
    node->didDetach();
}

std::vector<std::shared_ptr<AudioNode>> AudioEngine::attachedNodes() const {
    std::lock_guard<std::mutex> guard(graphLock_);
    return nodes_;
}

std::shared_ptr<AudioMixerNode> AudioEngine::mainMixerNode() {
    learnDeviceFormat();
    std::lock_guard<std::mutex> guard(graphLock_);
    if (!mainMixer_) {
        auto mixer = std::make_shared<AudioMixerNode>();
        mixer->setName("main mixer");
        attachLocked(mixer);
        mainMixer_ = mixer;
        // Made after the caller gave the output another source, it stays unconnected.
        const bool outputFree = std::none_of(connections_.begin(), connections_.end(),
                                             [&](const GraphConnection& c) { return c.dest == output_; });
        if (outputFree) {
            connections_.push_back({mixer, 0, output_, 0, defaultFormatLocked(), true, nullptr});
            graphChangedLocked();
        }
    }
    return mainMixer_;
}

std::shared_ptr<AudioInputNode> AudioEngine::inputNode() {
    std::shared_ptr<AudioInputNode> made;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (input_) return input_;
        made = std::make_shared<AudioInputNode>();
        attachLocked(made);
        input_ = made;
        graphChangedLocked();
    }
    // Made while running: it captures from now on.
    if (isRunning() && !isInManualRenderingMode()) made->openCapture();
    return made;
}

void AudioEngine::requireAttachedLocked(const AudioNode& node) const {
    if (node.engine() != this) throw Error("The node " + node.name() + " is not attached to this engine.");
}

bool AudioEngine::reachesLocked(const AudioNode* from, const AudioNode* target) const {
    std::vector<const AudioNode*> pending{from};
    std::vector<const AudioNode*> seen;
    while (!pending.empty()) {
        const AudioNode* node = pending.back();
        pending.pop_back();
        if (node == target) return true;
        if (std::find(seen.begin(), seen.end(), node) != seen.end()) continue;
        seen.push_back(node);
        for (const auto& connection : connections_)
            if (connection.source.get() == node) pending.push_back(connection.dest.get());
    }
    return false;
}

AudioFormat AudioEngine::chooseFormatLocked(const std::shared_ptr<AudioNode>& source, uint32_t fromBus,
                                            const std::shared_ptr<AudioNode>& dest, bool& implicit) const {
    for (const auto& connection : connections_)
        if (connection.source == source && connection.sourceBus == fromBus) {
            implicit = connection.implicitFormat;
            return connection.format;
        }
    if (auto own = source->intrinsicFormat(); own && own->isValid()) {
        implicit = false;
        return *own;
    }
    implicit = true;
    if (dest && dest != output_)
        for (const auto& connection : connections_)
            if (connection.source == dest && connection.sourceBus == 0) {
                implicit = connection.implicitFormat;
                return connection.format;
            }
    return defaultFormatLocked();
}

void AudioEngine::connectLocked(const std::shared_ptr<AudioNode>& source, uint32_t fromBus,
                                const std::vector<ConnectionPoint>& destinations, std::optional<AudioFormat> format) {
    if (!source) throw Error("A connection needs a source node.");
    requireAttachedLocked(*source);
    if (fromBus >= source->numberOfOutputs())
        throw Error("The node " + source->name() + " has no output bus " + std::to_string(fromBus) + ".");
    for (const auto& point : destinations) {
        if (!point.node) throw Error("A connection needs a destination node.");
        requireAttachedLocked(*point.node);
        if (point.bus >= point.node->numberOfInputs())
            throw Error("The node " + point.node->name() + " has no input bus " + std::to_string(point.bus) + ".");
        if (point.node == source || reachesLocked(point.node.get(), source.get()))
            throw Error("Connecting " + source->name() + " to " + point.node->name() + " would make a loop.");
    }
    if (format && !format->isValid()) throw Error("The format " + describe(*format) + " cannot carry a connection.");

    bool implicit = false;
    const AudioFormat chosen =
        format ? *format : chooseFormatLocked(source, fromBus, destinations.empty() ? nullptr : destinations.front().node, implicit);
    std::erase_if(connections_, [&](const GraphConnection& c) {
        if (c.source == source && c.sourceBus == fromBus) return true;
        for (const auto& point : destinations)
            if (c.dest == point.node && c.destBus == point.bus) return true;
        return false;
    });
    for (const auto& point : destinations) {
        connections_.push_back({source, fromBus, point.node, point.bus, chosen, implicit, nullptr});
        if (auto* mixer = dynamic_cast<AudioMixerNode*>(point.node.get())) {
            mixer->busConnected(point.bus);
            MixerInputParams& params = mixer->inputParams(point.bus);
            params.volume.store(source->volume(), std::memory_order_relaxed);
            params.pan.store(source->pan(), std::memory_order_relaxed);
        }
    }
    graphChangedLocked();
}

void AudioEngine::connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& dest,
                          std::optional<AudioFormat> format) {
    if (!dest) throw Error("A connection needs a destination node.");
    uint32_t toBus = 0;
    if (auto* mixer = dynamic_cast<AudioMixerNode*>(dest.get()); mixer && dest->engine() == this)
        toBus = mixer->nextAvailableInputBus();
    connect(source, dest, 0, toBus, format);
}

void AudioEngine::connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& dest,
                          uint32_t fromBus, uint32_t toBus, std::optional<AudioFormat> format) {
    learnDeviceFormat();
    std::lock_guard<std::mutex> guard(graphLock_);
    connectLocked(source, fromBus, {ConnectionPoint{dest, toBus}}, format);
}

void AudioEngine::connect(const std::shared_ptr<AudioNode>& source, const std::vector<ConnectionPoint>& destinations,
                          uint32_t fromBus, std::optional<AudioFormat> format) {
    learnDeviceFormat();
    std::lock_guard<std::mutex> guard(graphLock_);
    connectLocked(source, fromBus, destinations, format);
}

void AudioEngine::disconnectNodeOutput(const std::shared_ptr<AudioNode>& node) {
    std::lock_guard<std::mutex> guard(graphLock_);
    if (std::erase_if(connections_, [&](const GraphConnection& c) { return c.source == node; }) > 0)
        graphChangedLocked();
}

void AudioEngine::disconnectNodeOutput(const std::shared_ptr<AudioNode>& node, uint32_t bus) {
    std::lock_guard<std::mutex> guard(graphLock_);
    if (std::erase_if(connections_, [&](const GraphConnection& c) { return c.source == node && c.sourceBus == bus; }) > 0)
        graphChangedLocked();
}

std::optional<ConnectionPoint> AudioEngine::inputConnectionPoint(const std::shared_ptr<AudioNode>& node,
                                                                 uint32_t bus) const {
    std::lock_guard<std::mutex> guard(graphLock_);
    for (const auto& connection : connections_)
        if (connection.dest == node && connection.destBus == bus) return ConnectionPoint{connection.source, connection.sourceBus};
    return std::nullopt;
}

std::vector<uint32_t> AudioEngine::connectedInputBuses(const AudioNode& node) const {
    std::lock_guard<std::mutex> guard(graphLock_);
    std::vector<uint32_t> buses;
    for (const auto& connection : connections_)
        if (connection.dest.get() == &node) buses.push_back(connection.destBus);
    return buses;
}

bool AudioEngine::feeds(const AudioNode& source, const AudioNode& mixer, uint32_t bus) const {
    std::lock_guard<std::mutex> guard(graphLock_);
    return std::any_of(connections_.begin(), connections_.end(), [&](const GraphConnection& c) {
        return c.source.get() == &source && c.dest.get() == &mixer && c.destBus == bus;
    });
}

void AudioEngine::applyMixing(const AudioNode& source) {
    std::lock_guard<std::mutex> guard(graphLock_);
    for (const auto& connection : connections_) {
        if (connection.source.get() != &source) continue;
        if (auto* mixer = dynamic_cast<AudioMixerNode*>(connection.dest.get())) {
            MixerInputParams& params = mixer->inputParams(connection.destBus);
            params.volume.store(source.volume(), std::memory_order_relaxed);
            params.pan.store(source.pan(), std::memory_order_relaxed);
        }
    }
}

// ---- taps ----

void AudioEngine::installTap(AudioNode& node, uint32_t bus, uint32_t bufferSize, std::optional<AudioFormat> format,
                             AudioTapBlock block) {
    const AudioFormat busFormatNow = busFormat(node, bus, true);
    std::lock_guard<std::mutex> guard(graphLock_);
    requireAttachedLocked(node);
    if (bus >= node.numberOfOutputs())
        throw Error("The node " + node.name() + " has no output bus " + std::to_string(bus) + " to tap.");
    if (bus < node.taps_.size() && node.taps_[bus]) throw Error("Bus " + std::to_string(bus) + " of " + node.name() + " already has a tap.");
    if (format && (format->channelCount == 0 || format->channelCount > AudioFormat::kMaxChannels))
        throw Error("A tap cannot deliver " + describe(*format) + ".");
    if (format && format->sampleRate > 0 && busFormatNow.sampleRate > 0 && format->sampleRate != busFormatNow.sampleRate)
        throw Error("A tap on " + node.name() + " must have the bus's rate (" + describe(busFormatNow) + "), not " +
                    describe(*format) + ".");
    const uint32_t channels = format ? format->channelCount : std::max<uint32_t>(busFormatNow.channelCount, 1);
    if (node.taps_.size() <= bus) node.taps_.resize(bus + 1);
    node.taps_[bus] = AudioTap::make(bus, bufferSize, channels, busFormatNow.sampleRate, std::move(block));
    graphChangedLocked();
}

void AudioEngine::removeTap(AudioNode& node, uint32_t bus) {
    std::shared_ptr<AudioTap> tap;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        tap = node.takeTap(bus);
        if (!tap) return;
        graphChangedLocked();
    }
    AudioTap* raw = tap.get();
    waitUntilUnused([raw](const RenderPlan& plan) { return plan.holdsTap(raw); });
    tap->close();
}

// ---- running ----

void AudioEngine::prepare() {
    learnDeviceFormat();
    std::lock_guard<std::mutex> guard(graphLock_);
    rebuildLocked();
}

void AudioEngine::start() {
    std::vector<StartHook> hooks;
    {
        auto& registry = startHooks();
        std::lock_guard<std::mutex> guard(registry.lock);
        for (const auto& entry : registry.hooks) hooks.push_back(entry.second);
    }
    for (const auto& hook : hooks) hook(*this);

    std::lock_guard<std::mutex> life(lifecycleLock_);
    if (running_) return;
    if (isInManualRenderingMode()) {
        std::lock_guard<std::mutex> guard(graphLock_);
        rendering_ = true;
        rebuildLocked();
        offlineHostBase_ = hostTimeNanos();
        running_ = true;
        return;
    }
    learnDeviceFormat();
    OutputHub& hub = outputHub();
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        formatToldThisRun_ = false;
        rendering_ = true;
        rebuildLocked();
    }
    auto fail = [&](const char* why) {
        hub.removeClient(client_.get());
        std::lock_guard<std::mutex> guard(graphLock_);
        rendering_ = false;
        throw Error(why);
    };
    hub.addClient(client_.get());
    if (!hub.format().isValid()) fail("no output device is available");
    std::shared_ptr<AudioInputNode> input;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        input = input_;
    }
    if (input && !input->openCapture()) fail("the audio input would not open");
    running_ = true;
}

void AudioEngine::stop() {
    std::lock_guard<std::mutex> life(lifecycleLock_);
    if (!running_) return;
    if (!isInManualRenderingMode()) {
        outputHub().removeClient(client_.get());
        std::shared_ptr<AudioInputNode> input;
        {
            std::lock_guard<std::mutex> guard(graphLock_);
            input = input_;
        }
        if (input) input->closeCapture();
    }
    std::lock_guard<std::mutex> guard(graphLock_);
    rendering_ = false;
    running_ = false;
}

void AudioEngine::pause() { stop(); }

void AudioEngine::reset() {
    std::lock_guard<std::mutex> guard(graphLock_);
    std::lock_guard<std::mutex> render(renderLock_);
    for (auto& node : nodes_) node->resetRender();
    for (auto& connection : connections_)
        if (connection.link) connection.link->reset();
}

void AudioEngine::deviceFormatChanged(const AudioFormat& format, uint32_t maxFrames) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        const AudioFormat previous = defaultFormatLocked();
        deviceFormat_ = format;
        deviceMaxFrames_ = maxFrames;
        deviceKnown_ = true;
        if (!manual_) {
            followDefaultFormatLocked(previous);
            graphChangedLocked();
        }
        notify = formatToldThisRun_;
        formatToldThisRun_ = true;
    }
    if (notify) postConfigurationChange();
}

void AudioEngine::inputFormatChanged() {
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        graphChangedLocked();
    }
    if (isRunning()) postConfigurationChange();
}

void AudioEngine::postConfigurationChange() {
    // Always a later turn of the main queue, even from the main thread: the stream tells its
    // clients about a new format while holding its own lock, and an observer that restarts this
    // engine at once would wait for that lock from inside it. The sender is only compared, never
    // used, so an engine gone by then does no harm.
    const void* sender = this;
    onMain([sender] { NotificationCenter::shared().post(Notification{configurationChangeNotification, sender, {}}); });
}

// ---- manual rendering ----

void AudioEngine::enableManualRenderingMode(const AudioFormat& format, uint32_t maximumFrameCount) {
    if (!format.isValid()) throw Error("Offline rendering cannot use the format " + describe(format) + ".");
    if (maximumFrameCount == 0) throw Error("Offline rendering needs a maximum frame count above zero.");
    std::lock_guard<std::mutex> life(lifecycleLock_);
    if (running_) throw Error("The audio engine must be stopped before it switches to offline rendering.");
    std::lock_guard<std::mutex> guard(graphLock_);
    const AudioFormat previous = defaultFormatLocked();
    manual_ = true;
    manualFormat_ = format;
    manualMaxFrames_ = maximumFrameCount;
    followDefaultFormatLocked(previous);
    graphChangedLocked();
}

void AudioEngine::disableManualRenderingMode() {
    std::lock_guard<std::mutex> life(lifecycleLock_);
    if (running_) throw Error("The audio engine must be stopped before it leaves offline rendering.");
    std::lock_guard<std::mutex> guard(graphLock_);
    if (!manual_) return;
    const AudioFormat previous = defaultFormatLocked();
    manual_ = false;
    followDefaultFormatLocked(previous);
    graphChangedLocked();
}

bool AudioEngine::isInManualRenderingMode() const {
    std::lock_guard<std::mutex> guard(graphLock_);
    return manual_;
}

AudioFormat AudioEngine::manualRenderingFormat() const {
    std::lock_guard<std::mutex> guard(graphLock_);
    return manualFormat_;
}

uint32_t AudioEngine::manualRenderingMaximumFrameCount() const {
    std::lock_guard<std::mutex> guard(graphLock_);
    return manualMaxFrames_;
}

ManualRenderingStatus AudioEngine::offlineRenderAllowed(AudioFormat& format, uint32_t& most) {
    if (insideRender || RenderWorkers::onWorkerThread()) return ManualRenderingStatus::cannotDoInCurrentContext;
    {
        std::lock_guard<std::mutex> guard(graphLock_);
        if (!manual_) return ManualRenderingStatus::error;
        format = manualFormat_;
        most = manualMaxFrames_;
    }
    return isRunning() ? ManualRenderingStatus::success : ManualRenderingStatus::error;
}

ManualRenderingStatus AudioEngine::renderOffline(uint32_t frames, AudioBuffer& buffer) {
    AudioFormat format;
    uint32_t most = 0;
    if (const auto allowed = offlineRenderAllowed(format, most); allowed != ManualRenderingStatus::success) return allowed;
    if (frames > most || frames > buffer.frameCapacity() || buffer.sampleRate() != format.sampleRate)
        return ManualRenderingStatus::error;

    std::lock_guard<std::mutex> guard(renderLock_);
    RenderScope scope;
    RenderPlan* plan = acquirePlan();
    if (!plan) {
        releasePlan();
        return ManualRenderingStatus::error;
    }
    const double rate = plan->outputFormat().sampleRate;
    const uint64_t host = offlineHostBase_ + static_cast<uint64_t>(static_cast<double>(rootTime_) * 1e9 / rate);
    const uint32_t threads = manualThreads_.load(std::memory_order_relaxed);
    plan->render(frames, rootTime_, host, true, threads, [&](const AudioBuffer& out, uint32_t offset, uint32_t count) {
        const float* source[AudioFormat::kMaxChannels];
        float* dest[AudioFormat::kMaxChannels];
        for (uint32_t c = 0; c < out.channelCount(); ++c) source[c] = out.channel(c);
        for (uint32_t c = 0; c < buffer.channelCount(); ++c) dest[c] = buffer.channel(c) + offset;
        mapChannels(source, out.channelCount(), dest, buffer.channelCount(), count);
    });
    releasePlan();
    buffer.setFrameLength(frames);
    return ManualRenderingStatus::success;
}

ManualRenderingStatus AudioEngine::renderOffline(uint64_t frames, const OfflineSink& sink) {
    AudioFormat format;
    uint32_t most = 0;
    if (const auto allowed = offlineRenderAllowed(format, most); allowed != ManualRenderingStatus::success) return allowed;
    if (!sink) return ManualRenderingStatus::error;

    std::lock_guard<std::mutex> guard(renderLock_);
    RenderScope scope;
    struct PlanHold {
        AudioEngine* engine;
        ~PlanHold() { engine->releasePlan(); }
    } hold{this};
    RenderPlan* plan = acquirePlan();
    if (!plan) return ManualRenderingStatus::error;
    AudioBuffer block(format, most);
    struct Delivery {
        AudioBuffer* block;
        const OfflineSink* sink;
    } delivery{&block, &sink};
    const double rate = plan->outputFormat().sampleRate;
    const uint64_t host = offlineHostBase_ + static_cast<uint64_t>(static_cast<double>(rootTime_) * 1e9 / rate);
    const uint32_t threads = manualThreads_.load(std::memory_order_relaxed);
    plan->renderBlocks(frames, rootTime_, host, threads, [](void* context, const AudioBuffer& out, uint64_t, uint32_t count) {
        auto& delivery = *static_cast<Delivery*>(context);
        AudioBuffer& block = *delivery.block;
        mapChannels(out.channels(), out.channelCount(), block.channels(), block.channelCount(), count);
        block.setFrameLength(count);
        (*delivery.sink)(block);
    }, &delivery);
    return ManualRenderingStatus::success;
}

void AudioEngine::renderLive(float* const* channels, uint32_t channelCount, uint32_t frames,
                             const OutputRenderTime& time) {
    // A control thread holding the lock for a moment costs this engine one block, never a wait.
    std::unique_lock<std::mutex> guard(renderLock_, std::try_to_lock);
    if (!guard.owns_lock()) return;
    RenderScope scope;
    RenderPlan* plan = acquirePlan();
    if (plan) {
        float gains[AudioFormat::kMaxChannels];
        std::fill(std::begin(gains), std::end(gains), 1.0f);
        plan->render(frames, rootTime_, time.hostTime, false, 1, [&](const AudioBuffer& out, uint32_t offset, uint32_t count) {
            const float* source[AudioFormat::kMaxChannels];
            float* dest[AudioFormat::kMaxChannels];
            for (uint32_t c = 0; c < out.channelCount(); ++c) source[c] = out.channel(c);
            for (uint32_t c = 0; c < channelCount; ++c) dest[c] = channels[c] + offset;
            mixChannels(source, out.channelCount(), dest, channelCount, count, gains, gains);
        });
    }
    releasePlan();
}

}  // namespace tl
