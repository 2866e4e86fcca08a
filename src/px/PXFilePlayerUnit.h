#pragma once
// The file player the framework's players play through: regions of one file scheduled one after
// another (each played once, a number of extra times, or forever), primed so the first frames are
// read before playback starts, and a render notification that tells the owner after every render
// how many frames the player produced (at the playback rate). It stands on the engine's player
// node: regions become file segments fed to the node a little ahead, from the completion queue.
// Control methods are for one control thread at a time; the notification runs on the render thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioPlayerNode.h"

namespace tl {
class AudioFile;
}

namespace px {

class PXFilePlayerUnit {
public:
    static constexpr uint32_t kAllFrames = 0xFFFFFFFFu;   // frames to play: to the end of the file
    static constexpr uint32_t kLoopForever = 0xFFFFFFFFu; // loop count: repeat until reset

    struct Region {
        int64_t startFrame = 0;
        uint32_t framesToPlay = kAllFrames;
        uint32_t loopCount = 0;  // extra passes after the first
    };

    // Render thread, after each render of the player: frames rendered. No allocation, no locks.
    using RenderNotify = void (*)(void* context, uint32_t frames);

    // `playbackFormat`: the format the player renders in.
    explicit PXFilePlayerUnit(const tl::AudioFormat& playbackFormat);
    ~PXFilePlayerUnit();
    PXFilePlayerUnit(const PXFilePlayerUnit&) = delete;
    PXFilePlayerUnit& operator=(const PXFilePlayerUnit&) = delete;

    std::shared_ptr<tl::AudioPlayerNode> node() const;
    const tl::AudioFormat& playbackFormat() const { return format_; }

    void setFile(std::shared_ptr<tl::AudioFile> file);
    // Appends a region after the ones scheduled since the last reset.
    void scheduleRegion(const Region& region);
    // Reads the start of what is scheduled ahead (waits at most a second).
    void prime();
    // Starts playing what is scheduled at the next render.
    void start();
    // Stops and forgets every region.
    void reset();

    void addRenderNotify(RenderNotify notify, void* context);
    // The notification is not called after this returns.
    void removeRenderNotify();

private:
    class Node;
    struct Feeder;

    tl::AudioFormat format_;
    std::shared_ptr<Node> node_;
    std::shared_ptr<Feeder> feeder_;
};

// Work a render notification asks for but must not do on the render thread (a stop that resets
// the player): the render thread raises a request, and one worker thread carries it out soon after.
class PXDeferredWork {
public:
    virtual ~PXDeferredWork() = default;
    // Worker thread: the request raised since the last call.
    virtual void runDeferredWork() = 0;

    // Registers while the object can take requests; unregister before it goes (waits for a
    // running call to finish unless called from inside it).
    static void registerTarget(PXDeferredWork* target);
    static void unregisterTarget(PXDeferredWork* target);
    // Render thread: asks for runDeferredWork soon. Never blocks, never allocates.
    void requestDeferredWork();

private:
    friend class PXDeferredWorker;
    std::atomic<bool> requested_{false};
};

}  // namespace px
