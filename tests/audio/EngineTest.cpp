#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "units/AllocationProbe.h"
#include "audio/AudioInputNode.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioOutputNode.h"
#include "audio/AudioPlayerNode.h"
#include "audio/AudioRateNode.h"
#include "audio/AudioSourceNode.h"
#include "audio/AudioUnitNode.h"
#include "platform/Error.h"
#include "platform/HostClock.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl::test {
namespace {

std::shared_ptr<AudioSourceNode> toneSource(float level, std::optional<AudioFormat> format = std::nullopt) {
    return std::make_shared<AudioSourceNode>(
        [level](bool&, const AudioTime& when, uint32_t frames, float* const* planes, uint32_t channels) {
            for (uint32_t i = 0; i < frames; ++i) {
                const auto value = level * static_cast<float>(std::sin(0.05 * static_cast<double>(*when.sampleTime + i)));
                for (uint32_t c = 0; c < channels; ++c) planes[c][i] = value;
            }
            return 0;
        },
        format);
}

TEST(Engine, RefusesGraphsItCannotRender) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000));
    auto other = std::make_shared<AudioEngine>(hub);
    auto a = AudioMixerNode::make();
    auto b = AudioMixerNode::make();
    auto loose = AudioMixerNode::make();
    auto player = AudioPlayerNode::make();
    engine->attach(a);
    engine->attach(b);
    engine->attach(player);
    engine->connect(a, b, std::nullopt);
    struct Case {
        const char* name;
        std::function<void()> attempt;
    };
    const Case cases[] = {
        {"a node on no engine", [&] { engine->connect(loose, a, std::nullopt); }},
        {"a loop", [&] { engine->connect(b, a, std::nullopt); }},
        {"a node into itself", [&] { engine->connect(a, a, std::nullopt); }},
        {"an input a player lacks", [&] { engine->connect(a, player, 0, 0, std::nullopt); }},
        {"an unusable format", [&] { engine->connect(player, a, AudioFormat{0, 2}); }},
        {"a node of another engine", [&] { other->attach(a); }},
        {"offline while running", [&] {
             engine->start();
             engine->enableManualRenderingMode(AudioFormat::mono(44100), 512);
         }},
        {"offline with no frames", [&] { other->enableManualRenderingMode(AudioFormat::mono(44100), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.attempt(), Error);
    }
    EXPECT_EQ(engine->inputConnectionPoint(b, 0)->node, a) << "a refused connection leaves the graph as it was";
}

TEST(Engine, OfflineRenderAnswersWithAStatus) {
    FakeOutputHub hub;
    auto live = std::make_shared<AudioEngine>(hub);
    auto engine = std::make_shared<AudioEngine>(hub);
    engine->enableManualRenderingMode(AudioFormat::stereo(48000), 512);
    AudioBuffer buffer(AudioFormat::stereo(48000), 1024);
    AudioBuffer otherRate(AudioFormat::stereo(44100), 512);
    EXPECT_EQ(live->renderOffline(256, buffer), ManualRenderingStatus::error) << "not in manual rendering mode";
    EXPECT_EQ(engine->renderOffline(256, buffer), ManualRenderingStatus::error) << "not started";
    engine->start();
    EXPECT_EQ(engine->renderOffline(1024, buffer), ManualRenderingStatus::error) << "over the maximum";
    EXPECT_EQ(engine->renderOffline(256, otherRate), ManualRenderingStatus::error) << "another rate";
    EXPECT_EQ(engine->renderOffline(0, buffer), ManualRenderingStatus::success);
    EXPECT_EQ(buffer.frameLength(), 0u);

    // A render block that tries to render an engine from inside a render.
    auto inner = makeOfflineEngine(hub, AudioFormat::mono(48000), 64);
    inner->start();
    std::optional<ManualRenderingStatus> nested;
    auto source = std::make_shared<AudioSourceNode>(
        [&](bool& isSilence, const AudioTime&, uint32_t, float* const*, uint32_t) {
            AudioBuffer slice(AudioFormat::mono(48000), 64);
            nested = inner->renderOffline(64, slice);
            isSilence = true;
            return 0;
        });
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);
    EXPECT_EQ(engine->renderOffline(256, buffer), ManualRenderingStatus::success);
    EXPECT_EQ(buffer.frameLength(), 256u);
    EXPECT_EQ(nested, ManualRenderingStatus::cannotDoInCurrentContext);
}

TEST(Engine, StartHooksRunBeforeEveryStart) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000));
    std::vector<AudioEngine*> seen;
    const uint64_t token = AudioEngine::addStartHook([&](AudioEngine& starting) { seen.push_back(&starting); });
    engine->start();
    engine->stop();
    engine->start();
    EXPECT_EQ(seen, (std::vector<AudioEngine*>{engine.get(), engine.get()}));

    const uint64_t refusing = AudioEngine::addStartHook([](AudioEngine&) { throw Error("routing failed"); });
    engine->stop();
    try {
        engine->start();
        ADD_FAILURE() << "a failing hook must stop the start";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "routing failed");
    }
    EXPECT_FALSE(engine->isRunning());
    AudioEngine::removeStartHook(refusing);
    AudioEngine::removeStartHook(token);
}

TEST(Engine, RunsLiveOnTheOutputStreamInRealTime) {
    FakeOutputHub hub(AudioFormat::stereo(48000), 256);
    auto engine = std::make_shared<AudioEngine>(hub);
    auto source = toneSource(0.5f);
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);
    EXPECT_EQ(engine->outputNode()->outputFormat(0), AudioFormat::stereo(48000));
    EXPECT_EQ(engine->mainMixerNode()->outputFormat(0), AudioFormat::stereo(48000));

    engine->start();
    engine->start();  // harmless
    EXPECT_TRUE(engine->isRunning());
    const uint64_t began = hostTimeNanos();
    const int64_t framesBefore = hub.framesRendered();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double seconds = static_cast<double>(hostTimeNanos() - began) / 1e9;
    const double rendered = static_cast<double>(hub.framesRendered() - framesBefore) / 48000;
    EXPECT_NEAR(rendered, seconds, 0.1) << "the stream pulls the engine at the pace of the clock";
    EXPECT_NEAR(hub.peakHeard(), 0.5f, 0.01f);
    const auto time = source->lastRenderTime();
    ASSERT_TRUE(time && time->hostTime && time->sampleTime);
    EXPECT_NEAR(static_cast<double>(*time->hostTime), static_cast<double>(hostTimeNanos()), 50e6);

    engine->stop();
    engine->stop();
    EXPECT_EQ(hub.clientCount(), 0u);
    EXPECT_FALSE(engine->isRunning());
    engine->start();
    EXPECT_EQ(hub.clientCount(), 1u) << "a stopped engine starts again with its graph";
}

TEST(Engine, TheGraphChangesWhileItPlaysLive) {
    class Gain : public test::PlainTestUnit {
    public:
        explicit Gain(float gain) : gain_(gain) {}
        void prepare(double, uint32_t channels, uint32_t) override { preparedChannels = channels; }
        void process(float* const* planes, uint32_t count, uint32_t frames) override {
            for (uint32_t c = 0; c < count; ++c)
                for (uint32_t i = 0; i < frames; ++i) planes[c][i] *= gain_;
        }
        std::atomic<uint32_t> preparedChannels{0};

    private:
        float gain_;
    };
    auto settled = [](FakeOutputHub& hub, float level) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::fabs(hub.lastBlockPeak() - level) > 0.01f && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::fabs(hub.lastBlockPeak() - level) <= 0.01f;
    };
    FakeOutputHub hub(AudioFormat::stereo(48000), 256);
    auto engine = std::make_shared<AudioEngine>(hub);
    auto main = engine->mainMixerNode();
    auto source = toneSource(0.5f, AudioFormat::mono(48000));
    engine->attach(source);
    engine->connect(source, main, std::nullopt);
    engine->start();
    EXPECT_TRUE(settled(hub, 0.5f));

    auto gain = std::make_shared<Gain>(0.5f);
    auto unit = std::make_shared<AudioUnitNode>(gain);
    engine->attach(unit);
    engine->connect(source, unit, AudioFormat::mono(48000));
    engine->connect(unit, main, AudioFormat::mono(48000));
    EXPECT_TRUE(settled(hub, 0.25f)) << "a unit joins the running graph";
    EXPECT_EQ(gain->preparedChannels.load(), 1u);

    engine->connect(unit, main, AudioFormat::stereo(48000));
    EXPECT_TRUE(settled(hub, 0.25f));
    EXPECT_EQ(gain->preparedChannels.load(), 2u) << "prepared again for its new format while playing";

    engine->detach(unit);
    EXPECT_TRUE(settled(hub, 0.0f)) << "the source fed only the unit";
    engine->connect(source, main, std::nullopt);
    EXPECT_TRUE(settled(hub, 0.5f));
    EXPECT_TRUE(engine->isRunning());
}

TEST(Engine, AStreamFormatChangeReachesTheGraphAndItsOwners) {
    FakeOutputHub hub(AudioFormat::stereo(48000), 256);
    auto engine = std::make_shared<AudioEngine>(hub);
    auto source = toneSource(0.5f);
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);
    const void* sender = nullptr;
    int posts = 0;
    auto observation = NotificationCenter::shared().observe(AudioEngine::configurationChangeNotification,
                                                            [&](const Notification& note) {
                                                                sender = note.sender;
                                                                ++posts;
                                                            });
    engine->start();
    drainMainQueue();
    EXPECT_EQ(posts, 0) << "joining the stream is no change";
    hub.changeFormat(AudioFormat::stereo(44100));
    EXPECT_TRUE(runMainQueueUntil([&] { return posts > 0; }, std::chrono::seconds(2)));
    EXPECT_EQ(sender, engine.get());
    EXPECT_EQ(engine->outputNode()->outputFormat(0).sampleRate, 44100);
    EXPECT_EQ(engine->mainMixerNode()->outputFormat(0).sampleRate, 44100) << "the engine's own choices follow";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(source->lastRenderTime()->sampleRate, 44100);
    EXPECT_TRUE(engine->isRunning());
}

TEST(Engine, OfflineRenderOfAFullGraphAllocatesNothing) {
    // Players (buffers, a loop, a file segment, a timed start), mixers at two rates, a source
    // node, an effect unit, a rate node pulling through a resampler and a tap, all rendered with
    // the counters armed.
    class Halve : public test::PlainTestUnit {
    public:
        void process(float* const* channels, uint32_t count, uint32_t frames) override {
            for (uint32_t c = 0; c < count; ++c)
                for (uint32_t i = 0; i < frames; ++i) channels[c][i] *= 0.5f;
        }
    };
    class PassThrough : public RateProcessor {
    public:
        std::string name() const override { return "pass"; }
        std::vector<EffectParameterInfo> parameters() const override { return {}; }
        bool setParameter(const std::string&, float) override { return false; }
        float parameter(const std::string&) const override { return 0; }
        void prepare(double, uint32_t, uint32_t) override {}
        void reset() override {}
        void render(float* const* out, uint32_t channels, uint32_t frames, AudioInputPull& input) override {
            input.pull(out, channels, frames);
        }
    };

    // Live blocks and bounce blocks.
    for (const uint32_t block : {512u, 4096u}) {
        SCOPED_TRACE(block);
        FakeOutputHub hub;
        auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000), block);
        auto main = engine->mainMixerNode();
        auto lane = AudioMixerNode::make();  // a 44.1 kHz lane into the 48 kHz graph
        auto unit = std::make_shared<AudioUnitNode>(std::make_shared<Halve>());
        auto rate = std::make_shared<AudioRateNode>(std::make_shared<PassThrough>());
        auto source = toneSource(0.1f, AudioFormat::mono(48000));
        std::vector<std::shared_ptr<AudioPlayerNode>> players;
        for (int i = 0; i < 3; ++i) players.push_back(AudioPlayerNode::make());
        for (auto node : std::vector<std::shared_ptr<AudioNode>>{lane, unit, rate, source, players[0], players[1], players[2]})
            engine->attach(node);
        engine->connect(players[0], lane, AudioFormat::mono(44100));
        engine->connect(players[1], lane, AudioFormat::stereo(44100));
        engine->connect(lane, unit, AudioFormat::stereo(44100));
        engine->connect(unit, main, AudioFormat::stereo(44100));
        engine->connect(players[2], rate, AudioFormat::stereo(44100));  // resampled as the rate node pulls
        engine->connect(rate, main, AudioFormat::stereo(48000));
        engine->connect(source, main, std::nullopt);
        std::atomic<int> tapped{0};
        main->installTap(0, 1024, std::nullopt, [&](AudioBufferRef, const AudioTime&) { ++tapped; });

        std::vector<float> tone(48000, 0.2f);
        auto file = std::make_shared<MemoryAudioFile>(std::vector<std::vector<float>>{tone, tone}, 48000);
        std::atomic<int> completions{0};
        auto done = [&] { ++completions; };
        players[0]->scheduleBuffer(rampBuffer(44100, 1, 700, 0.001f), std::nullopt, AudioPlayerNode::none,
                                   AudioPlayerNode::CompletionCallbackType::dataConsumed, done);
        players[0]->scheduleBuffer(rampBuffer(44100, 1, 700, 0.001f), AudioTime::atSample(3000, 44100),
                                   AudioPlayerNode::none, AudioPlayerNode::CompletionCallbackType::dataPlayedBack, done);
        players[1]->scheduleBuffer(clickBuffer(44100, 2, 900, 1), std::nullopt, AudioPlayerNode::loops);
        players[2]->scheduleSegment(file, 100, 20000, std::nullopt, AudioPlayerNode::CompletionCallbackType::dataRendered,
                                    done);
        players[2]->prepare(20000);
        engine->start();
        players[0]->play();
        players[1]->play(AudioTime::atSample(1000, 44100));
        players[2]->play();

        AudioBuffer slice(AudioFormat::stereo(48000), block);
        uint64_t allocations = 0;
        float peak = 0;
        const uint32_t rounds = 61440 / block;  // 1.28 s either way
        for (uint32_t round = 0; round < rounds; ++round) {
            // operator new, and the C allocator underneath (which libsoxr calls itself).
            AllocationProbe mallocs;
            AllocationCounter counter;
            mallocs.start();
            const auto status = engine->renderOffline(block, slice);
            allocations += mallocs.stop();
            counter.stop();
            allocations += counter.count();
            ASSERT_EQ(status, ManualRenderingStatus::success);
            peak = std::max(peak, slice.peak());
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_GT(peak, 0.2f) << "the graph made sound";
        AudioCompletions::shared().drain();
        EXPECT_EQ(completions.load(), 3);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (tapped.load() < 60 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(tapped.load(), 60);
    }
}

}  // namespace
}  // namespace tl::test
