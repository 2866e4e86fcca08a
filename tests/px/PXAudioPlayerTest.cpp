#include "px/PXAudioPlayer.h"

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "support/TestSupport.h"

namespace px {
namespace {

using namespace px::test;

TEST(PXAudioPlayer, LoopsTheWholeFileWithoutGapsAndCountsEachPass) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f, 0.25f}, 11025);  // 0.25 s
    OfflineMixer offline;
    PXAudioPlayer player(folder / "tone.wav", offline.mixer);
    auto delegate = std::make_shared<Recorder>();
    player.setDelegate(delegate);
    ASSERT_DOUBLE_EQ(player.durationSeconds(), 0.25);

    player.play();
    EXPECT_TRUE(player.isPlaying());
    const auto out = offline.render(40000);
    EXPECT_EQ(delegate->loops(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(delegate->events().front().what, "play");
    // After the speed and pitch stages have settled, every pass joins the next without a gap.
    EXPECT_EQ(framesOff(out[0], 0.5f, 1000), 0u);
    EXPECT_EQ(framesOff(out[1], 0.25f, 1000), 0u);
    EXPECT_GT(player.currentTime(), 0.0);
    EXPECT_LT(player.currentTime(), 0.25);
}

TEST(PXAudioPlayer, CountsFramesOfTheFilePlayerAtTheVarispeedRate) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f, 0.5f}, 11025);
    OfflineMixer offline;
    PXAudioPlayer player(folder / "tone.wav", offline.mixer);
    auto delegate = std::make_shared<Recorder>();
    player.setDelegate(delegate);
    player.setVolume(1.0f);  // builds the chain, so the rate reaches the varispeed
    player.setVarispeedRate(2.0f);
    player.play();
    // 36,000 frames of the file at twice the speed (the speed and pitch stages read a little ahead).
    offline.render(18000);
    EXPECT_EQ(delegate->loops(), (std::vector<int64_t>{1, 2, 3}));
}

TEST(PXAudioPlayer, AfterAStartPointTheFirstPassEndsAtTheFileEndThenTheWholeFileRepeats) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f, 0.5f}, 11025);
    OfflineMixer offline;
    PXAudioPlayer player(folder / "tone.wav", offline.mixer);
    auto delegate = std::make_shared<Recorder>();
    player.setDelegate(delegate);
    player.setCurrentTime(0.15);  // 6,615 frames in: 4,410 left in the first pass
    player.play();
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.15);
    const auto out = offline.render(16000);
    // Ends at 4,410 and 15,435 frames, then every 11,025.
    EXPECT_EQ(delegate->loops(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(framesOff(out[0], 0.5f, 1000), 0u);
    EXPECT_LT(player.currentTime(), 0.25);
}

TEST(PXAudioPlayer, ARangePlayedOnceStopsOnceOffTheRenderThread) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f, 0.5f}, 44100);
    OfflineMixer offline;
    PXAudioPlayer player(folder / "tone.wav", offline.mixer);
    auto delegate = std::make_shared<Recorder>();
    player.setDelegate(delegate);
    player.setStartTime(0.1, 0.2);
    player.setLoop(PXAudioPlayerLoopMode::playOnce);
    player.play();
    // Rendered about as fast as a device would, so the worker's stop lands between blocks.
    std::vector<float> out;
    auto renderMore = [&](uint32_t frames) {
        const auto block = offline.render(frames);
        out.insert(out.end(), block[0].begin(), block[0].end());
        std::this_thread::sleep_for(5ms);
    };
    for (int i = 0; i < 100 && !delegate->waitFor("stop", 0ms); ++i) renderMore(512);
    ASSERT_TRUE(delegate->waitFor("stop"));
    for (int i = 0; i < 100 && player.isPlaying(); ++i) std::this_thread::sleep_for(5ms);
    renderMore(8820);

    const auto events = delegate->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].what, "stop");
    EXPECT_NE(events[1].thread, std::this_thread::get_id()) << "the stop ran on the render thread";
    EXPECT_TRUE(player.stoppedAtEnd());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(delegate->loops().empty());
    // One pass of the 0.1 s range, then silence.
    EXPECT_NEAR(static_cast<double>(soundingFrames(out)), 4410.0, 1024.0);

    player.play();  // a new cue clears the stop
    EXPECT_FALSE(player.stoppedAtEnd());
    EXPECT_TRUE(player.isPlaying());
}

TEST(PXAudioPlayer, TheRangeRuleKeepsRangesThatEndBeforeTheyStart) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f}, 441000);  // 10 s
    OfflineMixer offline;
    struct Case {
        const char* name;
        double start, end;
        bool viaCurrentTime;
        double expectedStart, expectedEnd;
    };
    const Case cases[] = {
        {"ordinary range", 1, 4, false, 1, 4},
        {"end before start", 5, 3, false, 0, 10},
        {"zero length", 2, 2, false, 2, 2},
        {"current time", 2, 0, true, 2, 10},
        {"current time beyond the file", 12, 0, true, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PXAudioPlayer player(folder / "tone.wav", offline.mixer);
        if (c.viaCurrentTime)
            player.setCurrentTime(c.start);
        else
            player.setStartTime(c.start, c.end);
        EXPECT_DOUBLE_EQ(player.startTime(), c.expectedStart);
        EXPECT_DOUBLE_EQ(player.endTime(), c.expectedEnd);
        EXPECT_DOUBLE_EQ(player.currentTime(), c.expectedStart);
    }
}

TEST(PXAudioPlayer, SpeedIsClampedToTheVarispeedRange) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f}, 4410);
    OfflineMixer offline;
    PXAudioPlayer player(folder / "tone.wav", offline.mixer);
    player.setVarispeedRate(2);
    EXPECT_FLOAT_EQ(player.varispeedRate(), 1.0f) << "no varispeed before the chain is built";
    player.setVolume(0.5f);
    for (auto [asked, expected] : {std::pair{8.0f, 4.0f}, {0.1f, 0.25f}, {0.0f, 0.25f}, {1.5f, 1.5f}}) {
        player.setVarispeedRate(asked);
        EXPECT_FLOAT_EQ(player.varispeedRate(), expected) << asked;
    }
    player.setPitch(3000);
    EXPECT_FLOAT_EQ(player.ptich(), 3000);
    EXPECT_FLOAT_EQ(player.volume(), 0.5f);
}

TEST(PXAudioPlayer, WithoutAFileOrARunningEngineNothingSounds) {
    tl::test::TempFolder folder;
    OfflineMixer offline;
    auto delegate = std::make_shared<Recorder>();
    PXAudioPlayer missing(folder / "missing.wav", offline.mixer);
    missing.setDelegate(delegate);
    missing.stop();  // the engine is not running: nothing is sent
    EXPECT_TRUE(delegate->events().empty());
    EXPECT_EQ(missing.durationSeconds(), 0);
    missing.play();
    EXPECT_TRUE(missing.isPlaying());
    EXPECT_EQ(soundingFrames(offline.render(4096)[0]), 0u);
    missing.stop();
    const auto events = delegate->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "play");
    EXPECT_EQ(events[1].what, "stop");
    EXPECT_FALSE(missing.isPlaying());
}

TEST(PXAudioPlayer, AMultichannelFilePlaysThroughItsFoldDown) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "surround.wav", {0.5f, 0.5f, 0.5f}, 22050);
    OfflineMixer offline;
    PXAudioPlayer player(folder / "surround.wav", offline.mixer);
    EXPECT_DOUBLE_EQ(player.durationSeconds(), 0.5);
    player.play();
    const auto out = offline.render(8192);
    EXPECT_NEAR(out[0][5000], 2 * 0.5f / std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(out[1][5000], 0.5f / std::sqrt(2.0f), 1e-3);
}

}  // namespace
}  // namespace px
