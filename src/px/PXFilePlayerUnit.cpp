#include "px/PXFilePlayerUnit.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/AudioFile.h"
#include "audio/LockFreeQueue.h"
#include "audio/RenderPlan.h"

namespace px {
namespace {

// How far ahead regions are handed to the player node: at least this many segments and this many
// seconds, so a short looping region never runs dry while the completion queue catches up.
constexpr int minimumQueuedSegments = 3;
constexpr double minimumQueuedSeconds = 1.0;
constexpr int maximumQueuedSegments = 512;
constexpr uint32_t primeFrames = 8192;

}  // namespace

class PXFilePlayerUnit::Node : public tl::AudioPlayerNode {
public:
    std::atomic<RenderNotify> notify{nullptr};
    std::atomic<void*> context{nullptr};

protected:
    void render(tl::RenderStep& step, const tl::RenderCycle& cycle) override {
        tl::AudioPlayerNode::render(step, cycle);
        const RenderNotify callback = notify.load(std::memory_order_acquire);
        void* owner = context.load(std::memory_order_acquire);
        if (callback && owner) callback(owner, cycle.frames);
    }
};

struct PXFilePlayerUnit::Feeder : std::enable_shared_from_this<Feeder> {
    std::recursive_mutex lock;
    std::weak_ptr<tl::AudioPlayerNode> node;
    std::shared_ptr<tl::AudioFile> file;
    uint64_t generation = 0;
    std::vector<Region> regions;
    size_t index = 0;
    uint32_t passes = 0;      // passes of regions[index] handed out
    int queued = 0;           // segments handed to the node and not yet consumed
    int64_t queuedFrames = 0; // their length in file frames

    void topUpLocked() {
        auto player = node.lock();
        if (!player || !file) return;
        const int64_t length = file->length();
        const double rate = file->processingFormat().sampleRate;
        while (index < regions.size() && queued < maximumQueuedSegments &&
               (queued < minimumQueuedSegments || static_cast<double>(queuedFrames) < minimumQueuedSeconds * rate)) {
            const Region& region = regions[index];
            const int64_t start = std::clamp<int64_t>(region.startFrame, 0, length);
            int64_t frames = length - start;
            if (region.framesToPlay != kAllFrames) frames = std::min<int64_t>(frames, region.framesToPlay);
            frames = std::min<int64_t>(frames, std::numeric_limits<uint32_t>::max());
            if (frames <= 0) {  // nothing to play, however often it repeats
                ++index;
                passes = 0;
                continue;
            }
            ++queued;
            queuedFrames += frames;
            if (region.loopCount != kLoopForever && ++passes > region.loopCount) {
                ++index;
                passes = 0;
            }
            std::weak_ptr<Feeder> weak = weak_from_this();
            const uint64_t due = generation;
            player->scheduleSegment(file, start, static_cast<uint32_t>(frames), std::nullopt,
                                    tl::AudioPlayerNode::CompletionCallbackType::dataConsumed, [weak, due, frames] {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        std::lock_guard<std::recursive_mutex> guard(self->lock);
                                        if (due != self->generation) return;  // dropped by a reset
                                        --self->queued;
                                        self->queuedFrames -= frames;
                                        self->topUpLocked();
                                    });
        }
    }
};

PXFilePlayerUnit::PXFilePlayerUnit(const tl::AudioFormat& playbackFormat)
    : format_(playbackFormat), node_(std::make_shared<Node>()), feeder_(std::make_shared<Feeder>()) {
    node_->setName("file player");
    feeder_->node = node_;
}

PXFilePlayerUnit::~PXFilePlayerUnit() {
    removeRenderNotify();
    reset();
}

std::shared_ptr<tl::AudioPlayerNode> PXFilePlayerUnit::node() const { return node_; }

void PXFilePlayerUnit::setFile(std::shared_ptr<tl::AudioFile> file) {
    std::lock_guard<std::recursive_mutex> guard(feeder_->lock);
    feeder_->file = std::move(file);
}

void PXFilePlayerUnit::scheduleRegion(const Region& region) {
    std::lock_guard<std::recursive_mutex> guard(feeder_->lock);
    feeder_->regions.push_back(region);
    feeder_->topUpLocked();
}

void PXFilePlayerUnit::prime() { node_->prepare(primeFrames); }

void PXFilePlayerUnit::start() { node_->play(); }

void PXFilePlayerUnit::reset() {
    {
        std::lock_guard<std::recursive_mutex> guard(feeder_->lock);
        ++feeder_->generation;
        feeder_->regions.clear();
        feeder_->index = 0;
        feeder_->passes = 0;
        feeder_->queued = 0;
        feeder_->queuedFrames = 0;
    }
    node_->stop();
}

void PXFilePlayerUnit::addRenderNotify(RenderNotify notify, void* context) {
    node_->context.store(context, std::memory_order_release);
    node_->notify.store(notify, std::memory_order_release);
}

void PXFilePlayerUnit::removeRenderNotify() {
    node_->notify.store(nullptr, std::memory_order_release);
    node_->context.store(nullptr, std::memory_order_release);
    // A render that had already read the notification finishes before this returns.
    if (tl::AudioEngine* engine = node_->engine()) engine->runWithRenderStopped([] {});
}

// ---- deferred work ----

class PXDeferredWorker {
public:
    static PXDeferredWorker& shared() {
        static PXDeferredWorker* worker = new PXDeferredWorker();  // lives as long as the process
        return *worker;
    }

    void add(PXDeferredWork* target) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        targets_.insert(target);
    }
    void remove(PXDeferredWork* target) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        targets_.erase(target);
    }
    void wake() { wake_.notify(); }

private:
    PXDeferredWorker() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::vector<PXDeferredWork*> due;
        for (;;) {
            wake_.waitFor(std::chrono::milliseconds(250));
            std::lock_guard<std::recursive_mutex> guard(lock_);
            due.clear();
            for (PXDeferredWork* target : targets_)
                if (target->requested_.exchange(false, std::memory_order_acq_rel)) due.push_back(target);
            // A target's work may unregister others (or itself): check before each call.
            for (PXDeferredWork* target : due)
                if (targets_.count(target)) target->runDeferredWork();
        }
    }

    std::recursive_mutex lock_;
    std::set<PXDeferredWork*> targets_;
    tl::WakeSignal wake_;
};

void PXDeferredWork::registerTarget(PXDeferredWork* target) { PXDeferredWorker::shared().add(target); }

void PXDeferredWork::unregisterTarget(PXDeferredWork* target) { PXDeferredWorker::shared().remove(target); }

void PXDeferredWork::requestDeferredWork() {
    requested_.store(true, std::memory_order_release);
    PXDeferredWorker::shared().wake();
}

}  // namespace px
