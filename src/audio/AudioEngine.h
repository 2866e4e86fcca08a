#pragma once
// An audio engine: a graph of nodes (players, mixers, source, unit and rate nodes) ending in an
// output node. Many engines live in one process. A running live engine is one client of the
// process-wide output stream (OutputHub), which pulls it on the device's render thread; an engine
// in manual rendering mode is pulled instead by its owner, block by block and faster than real
// time, through renderOffline on the caller's thread.
//
// Control methods are for any thread but a render thread. Graph changes build a new render plan
// off the render thread and publish it atomically; what the render thread no longer uses is freed
// off it. The engine never needs the main thread to start, stop or render.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFormat.h"
#include "audio/AudioNode.h"
#include "audio/OutputBufferTargets.h"
#include "audio/OutputClient.h"
#include "audio/RenderPlan.h"

namespace tl {

class AudioInputNode;
class AudioMixerNode;
class AudioOutputNode;
class OutputHub;

enum class ManualRenderingStatus : int {
    success = 0,
    // The graph pulls the input node and nothing feeds it enough frames (an offline engine has no
    // live capture, so its input node renders silence and this is not answered today).
    insufficientDataFromInputNode = 1,
    // Asked from inside a render of this or another engine on the same thread.
    cannotDoInCurrentContext = 2,
    error = -1,
};

class AudioEngine : public std::enable_shared_from_this<AudioEngine>, public OutputBufferEngine {
public:
    // Posted on the main queue (sender = the engine) when the output stream moved to another
    // device or format while the engine was running. Owners re-read rates and restart if needed.
    static constexpr const char* configurationChangeNotification = "AudioEngineConfigurationChange";

    // Plays through the process-wide output stream, OutputHub::shared().
    AudioEngine();
    // Plays through the given stream (tests use one of their own).
    explicit AudioEngine(OutputHub& hub);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // ---- the graph ----

    // Throws tl::Error when the node belongs to another engine.
    void attach(const std::shared_ptr<AudioNode>& node);
    // Disconnects the node and removes its taps; a player drops what it has scheduled (firing the
    // completions). Returns once no render uses the node. Also while the engine runs.
    void detach(const std::shared_ptr<AudioNode>& node);
    std::vector<std::shared_ptr<AudioNode>> attachedNodes() const;

    // Made on first use and connected to the output node with the output format (unless the
    // output already has a source then).
    std::shared_ptr<AudioMixerNode> mainMixerNode();
    std::shared_ptr<AudioOutputNode> outputNode() const { return output_; }
    // Made on first use: a node whose output is the live capture of the input device.
    std::shared_ptr<AudioInputNode> inputNode();

    // Connects source's output bus to dest's input bus with a format, or with the engine's choice
    // when none is given (the source's established format, else the destination's output format,
    // else the output format). Connections that involved the source's bus or the destination's
    // bus before are broken. A mixer destination without an explicit bus takes its next available
    // input bus. Throws tl::Error when a node is not attached here, a bus does not exist, the
    // format is not usable or the connection would make a loop.
    void connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& dest,
                 std::optional<AudioFormat> format);
    void connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& dest, uint32_t fromBus,
                 uint32_t toBus, std::optional<AudioFormat> format);
    // One output bus fanned out to several inputs, all with the same format.
    void connect(const std::shared_ptr<AudioNode>& source, const std::vector<ConnectionPoint>& destinations,
                 uint32_t fromBus, std::optional<AudioFormat> format);
    void disconnectNodeOutput(const std::shared_ptr<AudioNode>& node);
    void disconnectNodeOutput(const std::shared_ptr<AudioNode>& node, uint32_t bus);
    // The node and bus feeding `bus` of `node`, if any.
    std::optional<ConnectionPoint> inputConnectionPoint(const std::shared_ptr<AudioNode>& node, uint32_t bus) const;

    // ---- running ----

    // Builds the render plan and readies every unit, so that start() is quick.
    void prepare();
    // Runs every start hook, then starts: live, by joining the output stream; in manual rendering
    // mode, by allowing renderOffline. Starting a running engine does nothing. Throws tl::Error
    // with a sentence when the engine cannot start (a hook's error passes unchanged).
    void start();
    // Stops rendering and keeps the graph, the players' schedules and the timeline.
    void pause();
    // Stops rendering; the graph stays and the engine may be started again. Stopping a stopped
    // engine does nothing.
    void stop();
    // Players forget their schedules (firing completions), units clear their state.
    void reset();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Work to run before every start of any engine of the process (the output routing installs
    // one). Hooks run in the order added, on the starting thread, with no engine lock held.
    using StartHook = std::function<void(AudioEngine&)>;
    static uint64_t addStartHook(StartHook hook);
    static void removeStartHook(uint64_t token);

    // ---- manual (offline) rendering ----

    // Only while stopped; throws tl::Error for a running engine, an unusable format or a zero
    // frame count. The output node then renders in this format.
    void enableManualRenderingMode(const AudioFormat& format, uint32_t maximumFrameCount);
    void disableManualRenderingMode();
    bool isInManualRenderingMode() const;
    AudioFormat manualRenderingFormat() const;
    uint32_t manualRenderingMaximumFrameCount() const;
    // Renders `frames` frames into `buffer` (frameLength set to the frames rendered) on the
    // calling thread. error when not in manual rendering mode, not started, frames over the
    // maximum or the buffer's capacity, or the buffer's rate is not the rendering rate.
    ManualRenderingStatus renderOffline(uint32_t frames, AudioBuffer& buffer);
    // Renders `frames` frames (any count) on the calling thread, handing each block of at most
    // the maximum frame count to `sink` in order, in the rendering format: the same samples as
    // renderOffline called block by block. Faster for long renders: the effects after the main
    // mixer may run while the render workers render the next block's lanes. `sink` runs on the
    // calling thread and must not change the graph or its nodes; what it throws ends the render
    // and reaches the caller. error like renderOffline, but for the frame count.
    using OfflineSink = std::function<void(const AudioBuffer& block)>;
    ManualRenderingStatus renderOffline(uint64_t frames, const OfflineSink& sink);
    // The most threads renderOffline uses, the calling thread included: the inputs of a mixer
    // whose sources feed nothing else then render at once on the render workers. 1 renders on
    // the calling thread alone; 0 (the default) one thread per core. The output is the same on
    // any number of threads. Any thread; heard from the next renderOffline.
    void setManualRenderingThreadLimit(uint32_t threads) { manualThreads_.store(threads, std::memory_order_relaxed); }
    uint32_t manualRenderingThreadLimit() const { return manualThreads_.load(std::memory_order_relaxed); }

    // ---- output ----

    // The format the output node renders at: the stream's, or the manual rendering format. Its
    // rate is 0 while the stream knows no device.
    AudioFormat outputFormat() const;
    // Seconds from the engine's output to the speaker (0 offline).
    double outputPresentationLatency() const;
    // The stream live engines play through.
    OutputHub& outputHub();
    // The buffer-size target of a live engine: the stream's block size. None while rendering offline.
    OutputBufferTarget* outputUnit() override;

    // ---- for the nodes ----

    std::vector<uint32_t> connectedInputBuses(const AudioNode& node) const;
    AudioFormat busFormat(const AudioNode& node, uint32_t bus, bool output) const;
    bool feeds(const AudioNode& source, const AudioNode& mixer, uint32_t bus) const;
    void applyMixing(const AudioNode& source);
    void installTap(AudioNode& node, uint32_t bus, uint32_t bufferSize, std::optional<AudioFormat> format,
                    AudioTapBlock block);
    void removeTap(AudioNode& node, uint32_t bus);
    // Runs work while no render of this engine runs (a render waiting for it skips its block).
    void runWithRenderStopped(const std::function<void()>& work);
    // The input node's capture format changed.
    void inputFormatChanged();

private:
    class Client;
    friend class Client;

    void init();
    void learnDeviceFormat();
    AudioFormat defaultFormatLocked() const;
    AudioFormat outputFormatLocked() const;
    uint32_t maxFramesLocked() const;
    void followDefaultFormatLocked(const AudioFormat& previous);
    void rebuildLocked();
    void graphChangedLocked();
    void reapRetiredLocked();
    void waitUntilUnused(const std::function<bool(const RenderPlan&)>& uses);
    void attachLocked(const std::shared_ptr<AudioNode>& node);
    void requireAttachedLocked(const AudioNode& node) const;
    AudioFormat chooseFormatLocked(const std::shared_ptr<AudioNode>& source, uint32_t fromBus,
                                   const std::shared_ptr<AudioNode>& dest, bool& implicit) const;
    bool reachesLocked(const AudioNode* from, const AudioNode* target) const;
    void connectLocked(const std::shared_ptr<AudioNode>& source, uint32_t fromBus,
                       const std::vector<ConnectionPoint>& destinations, std::optional<AudioFormat> format);
    void deviceFormatChanged(const AudioFormat& format, uint32_t maxFrames);
    void postConfigurationChange();
    void renderLive(float* const* channels, uint32_t channelCount, uint32_t frames, const OutputRenderTime& time);
    RenderPlan* acquirePlan();
    void releasePlan() { inUse_.store(nullptr, std::memory_order_release); }
    // What every offline render checks first: the calling thread, the mode and a running engine.
    // On success, the rendering format and the most frames of one block.
    ManualRenderingStatus offlineRenderAllowed(AudioFormat& format, uint32_t& most);

    // How the output stream is found: given, or OutputHub::shared() on first use.
    std::mutex hubLock_;
    OutputHub* hub_ = nullptr;
    OutputHub& (*hubSource_)() = nullptr;
    std::unique_ptr<OutputHubBufferTarget> bufferTarget_;
    std::unique_ptr<OutputClient> client_;

    mutable std::mutex graphLock_;  // nodes, connections, formats, plans
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<GraphConnection> connections_;
    std::shared_ptr<AudioOutputNode> output_;
    std::shared_ptr<AudioMixerNode> mainMixer_;
    std::shared_ptr<AudioInputNode> input_;

    bool deviceKnown_ = false;
    AudioFormat deviceFormat_{0, 2};
    uint32_t deviceMaxFrames_ = 0;
    double deviceLatency_ = 0;
    bool formatToldThisRun_ = false;
    // The plan is kept current only while the engine renders (from just before it joins the
    // stream or starts offline until it stops); a stopped engine makes its plan when it starts or
    // prepares, so that building a large graph costs one plan, not one per connection.
    bool rendering_ = false;

    bool manual_ = false;
    AudioFormat manualFormat_;
    uint32_t manualMaxFrames_ = 0;
    std::atomic<uint32_t> manualThreads_{0};

    // The published plan, the plan the render thread is using (if any) and retired plans.
    std::atomic<RenderPlan*> plan_{nullptr};
    std::atomic<RenderPlan*> inUse_{nullptr};
    std::vector<std::unique_ptr<RenderPlan>> plans_;  // plans_.back() is the published one

    // Held by every render; control work that must not overlap a render takes it too.
    std::mutex renderLock_;
    int64_t rootTime_ = 0;          // frames rendered at the output rate (render side)
    uint64_t offlineHostBase_ = 0;  // the synthetic host clock of offline renders starts here

    std::mutex lifecycleLock_;
    std::atomic<bool> running_{false};
};

}  // namespace tl
