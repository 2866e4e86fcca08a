#include "px/PXAudioPlayer1.h"

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "support/TestSupport.h"

namespace px {
namespace {

using namespace px::test;

TEST(PXAudioPlayer1, VolumeBuildsTheChainOnlyWhenItChanges) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f, 0.5f}, 44100);
    OfflineMixer offline;
    PXAudioPlayer1 player(folder / "tone.wav", offline.mixer);
    const size_t nodesBefore = offline.engine->attachedNodes().size();
    player.setVolume(1.0f);
    EXPECT_EQ(offline.engine->attachedNodes().size(), nodesBefore) << "an unchanged volume built the chain";
    player.setVolume(0.5f);
    EXPECT_EQ(offline.engine->attachedNodes().size(), nodesBefore + 3);
    player.play();
    const auto out = offline.render(4096);
    EXPECT_NEAR(out[0][2000], 0.25f, 1e-3);
    player.setVarispeedRate(2.0f);
    EXPECT_FLOAT_EQ(player.varispeedRate(), 2.0f);
}

TEST(PXAudioPlayer1, LoopsTheWholeFileAndRestartsWhenTheModeChanges) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "tone.wav", {0.5f, 0.5f}, 11025);
    OfflineMixer offline;
    PXAudioPlayer1 player(folder / "tone.wav", offline.mixer);
    auto delegate = std::make_shared<Recorder>();
    player.setDelegate(delegate);
    EXPECT_DOUBLE_EQ(player.durationSeconds(), 0.25);
    player.play();
    const auto out = offline.render(30000);  // ends at 11,025 and 22,050
    EXPECT_EQ(delegate->loops(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(framesOff(out[0], 0.5f, 0), 0u);

    player.setLoop(1);  // unchanged: nothing happens
    EXPECT_EQ(delegate->events().size(), 3u);
    player.setLoop(0);  // takes effect at once: stop, then play again
    auto events = delegate->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].what, "stop");
    EXPECT_EQ(events[4].what, "play");
    EXPECT_EQ(player.loopCount(), 0u);

    // Played once now: the end stops the player from the worker, not the render thread.
    for (int i = 0; i < 100 && delegate->events().size() < 6; ++i) {
        offline.render(1024);
        std::this_thread::sleep_for(5ms);
    }
    for (int i = 0; i < 100 && player.isPlaying(); ++i) std::this_thread::sleep_for(5ms);
    events = delegate->events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[5].what, "stop");
    EXPECT_NE(events[5].thread, std::this_thread::get_id());
    EXPECT_FALSE(player.isPlaying());
}

}  // namespace
}  // namespace px
