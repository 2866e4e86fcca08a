#pragma once
// A player: plays buffers and file segments scheduled on its own timeline (player time, frames at
// its output rate, 0 where play() took effect). Items without a time play one after another;
// items with a time start there (or after the item before, never overlapping it). File data is
// read and converted ahead of time on a reader thread, never on the render thread. Every item's
// completion handler fires exactly once, on the serial queue "audio-completions": when its data
// was consumed, rendered or played back (as asked), or when the player is stopped, reset, detached
// or destroyed first.
//
// Players started with play(at) at one time stay sample-aligned: a start time is turned into a
// frame of the node's timeline, and every player of one rate renders the same frames per block.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioCompletions.h"
#include "audio/AudioNode.h"
#include "audio/LockFreeQueue.h"

namespace tl {

class AudioFile;
class PlayerFileStream;

class AudioPlayerNode : public AudioNode {
public:
    enum BufferOption : uint32_t {
        none = 0,
        loops = 1u << 0,       // the buffer repeats until the player stops or another buffer interrupts it
        interrupts = 1u << 1,  // what is playing or queued is dropped (completions fire) and this plays now
    };
    using BufferOptions = uint32_t;

    enum class CompletionCallbackType {
        dataConsumed,    // the player has read the item's last frame
        dataRendered,    // the block holding the last frame has been rendered
        dataPlayedBack,  // the last frame has reached the speaker (offline: rendered)
    };
    using CompletionHandler = std::function<void()>;

    AudioPlayerNode();
    ~AudioPlayerNode() override;
    static std::shared_ptr<AudioPlayerNode> make() { return std::make_shared<AudioPlayerNode>(); }

    uint32_t numberOfInputs() const override { return 0; }
    bool rendersIndependently() const override { return true; }

    // `when`: a player time (sample time at its rate, converted to the player's), or a host time.
    // A buffer of another rate than the player is converted now; channels are mapped by the
    // engine's rule as it plays.
    void scheduleBuffer(AudioBufferRef buffer, std::optional<AudioTime> when = std::nullopt,
                        BufferOptions options = none,
                        CompletionCallbackType type = CompletionCallbackType::dataConsumed,
                        CompletionHandler completion = {});
    void scheduleFile(std::shared_ptr<AudioFile> file, std::optional<AudioTime> when,
                      CompletionCallbackType type = CompletionCallbackType::dataConsumed,
                      CompletionHandler completion = {});
    // Frames [startFrame, startFrame + frameCount) of the file (clamped to its length). The player
    // reads the file on its reader thread while the segment is queued; don't read it meanwhile.
    void scheduleSegment(std::shared_ptr<AudioFile> file, int64_t startFrame, uint32_t frameCount,
                         std::optional<AudioTime> when,
                         CompletionCallbackType type = CompletionCallbackType::dataConsumed,
                         CompletionHandler completion = {});

    // Waits (at most a second) until the file data queued so far is read ahead for its first
    // `frameCount` frames, so that playback can start at once.
    void prepare(uint32_t frameCount);

    // Starts at the next render, or at a time: a node sample time (at any rate; converted), else
    // a host time. Resumes a paused player where it paused. Does nothing while playing.
    void play();
    void play(const AudioTime& when);
    // Stops, keeping the schedule and the player time.
    void pause();
    // Stops and drops everything scheduled (their completions fire); player time starts at 0 again.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }

    // The player time of a node time, when the player is playing and its start is known.
    std::optional<AudioTime> playerTime(const AudioTime& nodeTime) const;

protected:
    void render(RenderStep& step, const RenderCycle& cycle) override;
    void resetRender() override { dropEverything(); }
    void didDetach() override;

private:
    struct Item;
    static constexpr int64_t kUnknown = INT64_MIN;

    double nodeRate() const;
    std::optional<int64_t> toNodeFrames(const AudioTime& time, double rate) const;
    void send(Item* item);
    void exclusively(const std::function<void()>& work);
    void completeAtOnce(CompletionHandler completion);

    // Render side (or a control thread holding renders off).
    void takeMessages(const RenderCycle* cycle);
    void resolve(int64_t position);
    void retire(Item* item, uint64_t dueHostTime);
    void dropEverything();
    void copyItem(Item& item, AudioBuffer& out, uint32_t outOffset, uint32_t frames, const RenderCycle& cycle);

    std::mutex controlLock_;
    IntrusiveStack<AudioCompletionEvent> inbox_;
    std::atomic<bool> playing_{false};
    std::atomic<int64_t> startNodeTime_{kUnknown};
    std::vector<std::weak_ptr<PlayerFileStream>> streams_;  // for prepare()

    // Owned by the render thread.
    Item* head_ = nullptr;
    Item* tail_ = nullptr;
    bool renderPlaying_ = false;
    int64_t renderStart_ = 0;    // node time of player time 0
    int64_t pausedAt_ = 0;       // player time kept while not playing
    int64_t lastEnd_ = 0;        // player time where the last resolved item ends
    int64_t nextNodeTime_ = 0;   // node time after the last rendered block
};

}  // namespace tl
