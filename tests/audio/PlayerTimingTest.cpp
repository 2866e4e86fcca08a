#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioPlayerNode.h"

namespace tl::test {
namespace {

constexpr double kRate = 48000;
const AudioFormat kStereo{kRate, 2};

std::shared_ptr<AudioPlayerNode> addPlayer(AudioEngine& engine, std::optional<AudioFormat> format = kStereo) {
    auto player = AudioPlayerNode::make();
    engine.attach(player);
    engine.connect(player, engine.mainMixerNode(), format);
    return player;
}

TEST(PlayerTiming, AClickScheduledAtSampleNAppearsAtOutputFrameN) {
    struct Case {
        const char* name;
        uint32_t block;
        uint32_t framesBeforePlay;         // rendered before play()
        std::optional<AudioTime> when;     // none: right after play()
        int64_t expected;
    };
    const Case cases[] = {
        {"inside the first block", 512, 0, AudioTime::atSample(100, kRate), 100},
        {"across a block boundary", 512, 0, AudioTime::atSample(700, kRate), 700},
        {"small blocks", 64, 0, AudioTime::atSample(1001, kRate), 1001},
        {"a time given at another rate", 512, 0, AudioTime::atSample(350, 24000), 700},
        {"untimed: player time 0 is where play took effect", 256, 300, std::nullopt, 300},
        {"timed after a late play", 256, 300, AudioTime::atSample(50, kRate), 350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOutputHub hub;
        auto engine = makeOfflineEngine(hub, kStereo, c.block);
        auto player = addPlayer(*engine);
        engine->start();
        if (c.framesBeforePlay > 0) renderAll(*engine, c.framesBeforePlay);
        player->scheduleBuffer(clickBuffer(kRate, 2, 16, 0), c.when);
        player->play();
        const auto out = renderAll(*engine, 4096);
        EXPECT_EQ(firstAbove(*out, 0, 0.5f) + c.framesBeforePlay, c.expected);
        EXPECT_EQ(firstAbove(*out, 1, 0.5f) + c.framesBeforePlay, c.expected);
    }
}

TEST(PlayerTiming, PlayersStartedAtOneHostTimeStaySampleAligned) {
    // The way a multi-lane start works: every player reports a render time, one common host time
    // is chosen ahead of it, and each player is told that time (as a host time, or converted to
    // its own sample time).
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, kStereo, 512);
    auto left = addPlayer(*engine);
    engine->start();
    renderAll(*engine, 1000);  // a player joining later has its own render history
    auto right = addPlayer(*engine);
    left->destination(engine->mainMixerNode(), 0)->setPan(-1);
    right->destination(engine->mainMixerNode(), 1)->setPan(1);
    renderAll(*engine, 512);

    const auto leftTime = left->lastRenderTime();
    const auto rightTime = right->lastRenderTime();
    ASSERT_TRUE(leftTime && leftTime->hostTime && leftTime->sampleTime);
    ASSERT_TRUE(rightTime && rightTime->hostTime && rightTime->sampleTime);
    const uint64_t start = *leftTime->hostTime + 50'000'000;  // 50 ms ahead
    const double seconds = static_cast<double>(start - *rightTime->hostTime) / 1e9;
    const int64_t rightSample = *rightTime->sampleTime + std::llround(kRate * seconds);

    for (const auto& player : {left, right}) {
        player->scheduleBuffer(clickBuffer(kRate, 2, 16, 0));
        player->scheduleBuffer(clickBuffer(kRate, 2, 16, 3));  // a second click, 19 frames on
    }
    left->play(AudioTime::atHost(start));
    right->play(AudioTime{rightSample, kRate, start});
    const auto out = renderAll(*engine, 8192);
    const int64_t leftClick = firstAbove(*out, 0, 0.5f);
    ASSERT_GE(leftClick, 0);
    EXPECT_EQ(leftClick, firstAbove(*out, 1, 0.5f));
    // 50 ms (2400 frames) after the block that began at the render time; 1512 frames came before.
    EXPECT_EQ(leftClick, *leftTime->sampleTime + 2400 - 1512);
    EXPECT_EQ(firstAbove(*out, 0, 0.5f, leftClick + 1), leftClick + 19);
    EXPECT_EQ(firstAbove(*out, 1, 0.5f, leftClick + 1), leftClick + 19);
}

TEST(PlayerTiming, PlayersAtOtherRatesAreHeardTogetherWithTheGraphsOwn) {
    // A lane at the graph's rate and a lane resampled on its way into the main mixer: the
    // resampler's delay must not put the second lane late, however the lanes are started.
    auto peakAt = [](const AudioBuffer& buffer, uint32_t channel) {
        uint32_t best = 0;
        for (uint32_t i = 0; i < buffer.frameLength(); ++i)
            if (std::fabs(buffer.channel(channel)[i]) > std::fabs(buffer.channel(channel)[best])) best = i;
        return static_cast<int64_t>(best);
    };
    enum class Start { atNextRender, atHostTime, atOwnSampleTime };
    for (const double rate : {44100.0, 96000.0, 22050.0}) {
        for (const Start start : {Start::atNextRender, Start::atHostTime, Start::atOwnSampleTime}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, start " + std::to_string(static_cast<int>(start)));
            FakeOutputHub hub;
            auto engine = makeOfflineEngine(hub, kStereo, 512);
            auto native = addPlayer(*engine);
            auto other = addPlayer(*engine, AudioFormat::stereo(rate));
            native->destination(engine->mainMixerNode(), 0)->setPan(-1);
            other->destination(engine->mainMixerNode(), 1)->setPan(1);
            native->scheduleBuffer(clickBuffer(kRate, 2, 64, 0));
            other->scheduleBuffer(clickBuffer(rate, 2, 64, 0));
            engine->start();
            renderAll(*engine, 1024);
            const auto nativeTime = *native->lastRenderTime();
            const auto otherTime = *other->lastRenderTime();
            // Ahead of the later render time, as a multi-lane start takes it: a resampled lane's
            // frames are heard later than the graph's own by the resampler's delay.
            const uint64_t when = std::max(*nativeTime.hostTime, *otherTime.hostTime) + 20'000'000;
            auto sampleFor = [when](const AudioTime& time) {
                const double seconds = static_cast<double>(static_cast<int64_t>(when - *time.hostTime)) / 1e9;
                return AudioTime{*time.sampleTime + std::llround(seconds * time.sampleRate), time.sampleRate, when};
            };
            switch (start) {
                case Start::atNextRender:
                    native->play();
                    other->play();
                    break;
                case Start::atHostTime:
                    native->play(AudioTime::atHost(when));
                    other->play(AudioTime::atHost(when));
                    break;
                case Start::atOwnSampleTime:
                    native->play(sampleFor(nativeTime));
                    other->play(sampleFor(otherTime));
                    break;
            }
            const auto out = renderAll(*engine, 8192);
            EXPECT_NEAR(static_cast<double>(peakAt(*out, 1)), static_cast<double>(peakAt(*out, 0)), 1.0);
        }
    }
}

TEST(PlayerTiming, FileLoopSegmentsJoinWithoutGaps) {
    // A loop from frame 1000 to 3000 entered at 1500: the first segment plays to the loop's end,
    // the next ones are placed on the player's timeline at (3000 − 1500) + (k − 1) · 2000.
    std::vector<float> ramp(5000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    auto file = std::make_shared<MemoryAudioFile>(std::vector<std::vector<float>>{ramp}, kRate);
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat{kRate, 1}, 512);
    auto player = addPlayer(*engine, AudioFormat{kRate, 1});
    constexpr int64_t lo = 1000, hi = 3000, entry = 1500;
    player->scheduleSegment(file, entry, hi - entry, std::nullopt);
    for (int k = 1; k <= 4; ++k)
        player->scheduleSegment(file, lo, hi - lo, AudioTime::atSample((hi - entry) + (k - 1) * (hi - lo), kRate));
    engine->start();
    player->play();
    const auto out = renderAll(*engine, (hi - entry) + 4 * (hi - lo));
    int mismatches = 0;
    for (uint32_t i = 0; i < out->frameLength(); ++i) {
        const int64_t expected = i < hi - entry ? entry + i : lo + (i - (hi - entry)) % (hi - lo);
        if (out->channel(0)[i] != static_cast<float>(expected) && mismatches++ < 3)
            ADD_FAILURE() << "frame " << i << " holds " << out->channel(0)[i] << ", expected " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PlayerTiming, LoopingBufferRepeatsUntilAnotherInterruptsIt) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat{kRate, 1}, 256);
    auto player = addPlayer(*engine, AudioFormat{kRate, 1});
    std::atomic<int> loopDone{0};
    player->scheduleBuffer(rampBuffer(kRate, 1, 300), std::nullopt, AudioPlayerNode::loops,
                           AudioPlayerNode::CompletionCallbackType::dataConsumed, [&] { ++loopDone; });
    player->scheduleBuffer(clickBuffer(kRate, 1, 10, 0));  // queued behind a loop: never reached
    engine->start();
    player->play();
    const auto looped = renderAll(*engine, 1000);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(looped->channel(0)[i], static_cast<float>(i % 300 + 1)) << i;

    player->scheduleBuffer(rampBuffer(kRate, 1, 10, -1.0f), std::nullopt, AudioPlayerNode::interrupts);
    const auto after = renderAll(*engine, 256);
    EXPECT_EQ(after->channel(0)[0], -1.0f) << "the interrupting buffer plays at the next block";
    EXPECT_EQ(after->channel(0)[9], -10.0f);
    EXPECT_EQ(after->channel(0)[10], 0.0f);
    AudioCompletions::shared().drain();
    EXPECT_EQ(loopDone.load(), 1);
}

TEST(PlayerTiming, PlayerTimeCountsFromPlayAndRestartsAfterStop) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, kStereo, 500);
    auto player = addPlayer(*engine);
    engine->start();
    renderAll(*engine, 1000);
    ASSERT_TRUE(player->lastRenderTime()) << "a player reports render times before it plays";
    EXPECT_FALSE(player->playerTime(*player->lastRenderTime()));

    player->play();
    renderAll(*engine, 1500);
    auto time = player->playerTime(*player->lastRenderTime());
    ASSERT_TRUE(time);
    EXPECT_EQ(*time->sampleTime, 1000) << "the last block began 1000 frames after play";

    player->pause();
    renderAll(*engine, 500);
    player->play();
    renderAll(*engine, 1000);
    time = player->playerTime(*player->lastRenderTime());
    ASSERT_TRUE(time);
    EXPECT_EQ(*time->sampleTime, 1500 + 500) << "pausing holds the player time";

    player->stop();
    EXPECT_FALSE(player->isPlaying());
    player->play();
    renderAll(*engine, 500);
    time = player->playerTime(*player->lastRenderTime());
    ASSERT_TRUE(time);
    EXPECT_EQ(*time->sampleTime, 0);
}

TEST(PlayerTiming, AFileAtAnotherRateIsConvertedToThePlayersRate) {
    constexpr double fileRate = 32000;
    constexpr double tone = 500;
    std::vector<float> sine(16000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * tone * i / fileRate));
    auto file = std::make_shared<MemoryAudioFile>(std::vector<std::vector<float>>{sine}, fileRate);
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, kStereo, 512);
    auto player = addPlayer(*engine);
    player->scheduleFile(file, std::nullopt);
    engine->start();
    player->play();
    const auto out = renderAll(*engine, 30000);
    EXPECT_NEAR(measuredFrequency(*out, 0, 100), tone, 0.5);
    // Half a second of file is half a second at the player's rate: 24000 frames.
    int64_t last = -1;
    for (uint32_t i = 0; i < out->frameLength(); ++i)
        if (std::fabs(out->channel(1)[i]) > 0.01f) last = i;
    EXPECT_NEAR(static_cast<double>(last), 24000, 20);
}

}  // namespace
}  // namespace tl::test
