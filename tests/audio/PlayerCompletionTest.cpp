#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioPlayerNode.h"
#include "platform/Queue.h"

namespace tl::test {
namespace {

constexpr double kRate = 48000;
const AudioFormat kStereo{kRate, 2};
using Type = AudioPlayerNode::CompletionCallbackType;

// Counts how often each handler ran and whether every run was on "audio-completions".
struct Tally {
    std::mutex lock;
    std::map<int, int> runs;
    bool offQueue = false;
    AudioPlayerNode::CompletionHandler handler(int id) {
        return [this, id] {
            std::lock_guard<std::mutex> guard(lock);
            ++runs[id];
            if (!Queue::named("audio-completions").isCurrent()) offQueue = true;
        };
    }
};

TEST(PlayerCompletion, EachHandlerFiresOnceWhenItsDataIsDone) {
    Tally tally;
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, kStereo, 256);
    auto player = AudioPlayerNode::make();
    engine->attach(player);
    engine->connect(player, engine->mainMixerNode(), kStereo);
    player->scheduleBuffer(clickBuffer(kRate, 2, 300, 0), std::nullopt, AudioPlayerNode::none, Type::dataConsumed,
                           tally.handler(1));
    player->scheduleBuffer(clickBuffer(kRate, 2, 300, 0), std::nullopt, AudioPlayerNode::none, Type::dataRendered,
                           tally.handler(2));
    player->scheduleBuffer(clickBuffer(kRate, 2, 300, 0), std::nullopt, AudioPlayerNode::none, Type::dataPlayedBack,
                           tally.handler(3));
    std::vector<float> tone(1000, 0.25f);
    auto file = std::make_shared<MemoryAudioFile>(std::vector<std::vector<float>>{tone}, kRate);
    player->scheduleSegment(file, 200, 500, std::nullopt, Type::dataPlayedBack, tally.handler(4));
    player->scheduleSegment(file, 2000, 10, std::nullopt, Type::dataConsumed, tally.handler(5));  // past the end
    engine->start();
    player->play();
    renderAll(*engine, 600);
    AudioCompletions::shared().drain();
    {
        std::lock_guard<std::mutex> guard(tally.lock);
        EXPECT_EQ(tally.runs[1], 1);
        EXPECT_EQ(tally.runs[2], 1);
        EXPECT_EQ(tally.runs[3], 0) << "the third buffer is still playing";
        EXPECT_EQ(tally.runs[5], 1) << "an empty segment completes at once";
    }
    renderAll(*engine, 4000);
    AudioCompletions::shared().drain();
    std::lock_guard<std::mutex> guard(tally.lock);
    EXPECT_EQ(tally.runs, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    EXPECT_FALSE(tally.offQueue);
}

TEST(PlayerCompletion, LettingGoOfAPlayerFiresWhatIsPendingOnce) {
    struct Case {
        const char* name;
        std::function<void(AudioEngine&, std::shared_ptr<AudioPlayerNode>&)> letGo;
    };
    const Case cases[] = {
        {"stop", [](AudioEngine&, auto& player) { player->stop(); }},
        {"detach", [](AudioEngine& engine, auto& player) { engine.detach(player); }},
        {"engine reset", [](AudioEngine& engine, auto&) { engine.reset(); }},
        {"player dropped", [](AudioEngine& engine, auto& player) {
             engine.detach(player);
             player.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tally tally;  // outlives the player, whose end may still fire handlers
        FakeOutputHub hub;
        auto engine = makeOfflineEngine(hub, kStereo, 256);
        auto player = AudioPlayerNode::make();
        engine->attach(player);
        engine->connect(player, engine->mainMixerNode(), kStereo);
        player->scheduleBuffer(rampBuffer(kRate, 2, 1000), std::nullopt, AudioPlayerNode::none, Type::dataConsumed,
                               tally.handler(1));  // playing when let go
        player->scheduleBuffer(rampBuffer(kRate, 2, 10), AudioTime::atSample(100000, kRate), AudioPlayerNode::none,
                               Type::dataPlayedBack, tally.handler(2));  // far ahead
        engine->start();
        player->play();
        renderAll(*engine, 256);
        c.letGo(*engine, player);
        if (player) {
            player->scheduleBuffer(rampBuffer(kRate, 2, 10), std::nullopt, AudioPlayerNode::none, Type::dataConsumed,
                                   tally.handler(3));  // after: stays queued, untouched
            EXPECT_FALSE(player->isPlaying());
        }
        renderAll(*engine, 256);
        AudioCompletions::shared().drain();
        {
            std::lock_guard<std::mutex> guard(tally.lock);
            EXPECT_EQ(tally.runs[1], 1);
            EXPECT_EQ(tally.runs[2], 1);
            EXPECT_EQ(tally.runs[3], 0);
        }
        player.reset();
        engine.reset();
        AudioCompletions::shared().drain();
    }
}

TEST(PlayerCompletion, AHandlerMaySchedulePlaybackOnTheSamePlayer) {
    // Keeps two items ahead from inside the handlers, as a looping lane does; the chain must not
    // deadlock and every item must be heard in turn.
    FakeOutputHub hub(kStereo, 256);
    auto engine = std::make_shared<AudioEngine>(hub);
    auto player = AudioPlayerNode::make();
    engine->attach(player);
    engine->connect(player, engine->mainMixerNode(), kStereo);
    std::atomic<int> scheduled{0};
    std::function<void()> more = [&] {
        if (scheduled.fetch_add(1) < 20)
            player->scheduleBuffer(clickBuffer(kRate, 2, 2400, 0), std::nullopt, AudioPlayerNode::none,
                                   Type::dataConsumed, more);
    };
    more();
    more();
    engine->start();
    player->play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (scheduled.load() < 21 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(scheduled.load(), 21);
    engine->stop();
    player->stop();  // the handlers it fires schedule nothing more
    AudioCompletions::shared().drain();
}

}  // namespace
}  // namespace tl::test
