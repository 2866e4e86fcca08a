#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/OutputHub.h"
#include "foundation/OutputBufferFrames.h"
#include "platform/Defaults.h"

// The buffer-size setting reaches a live engine's output (the one stream) and skips an engine that
// renders offline.
TEST(EngineBufferFrames, TheSettingReachesTheStreamOfALiveEngineOnly) {
    tl::Defaults::standard().setInteger("audioBufferFrames", 256);
    auto live = std::make_shared<tl::AudioEngine>();
    ASSERT_NE(live->outputUnit(), nullptr);
    tl::applyAudioBufferFrames(*live, "synth");
    EXPECT_EQ(tl::OutputHub::shared().bufferFrames(), 256u);
    EXPECT_EQ(live->outputUnit()->bufferFrames(), 256u);

    auto offline = std::make_shared<tl::AudioEngine>();
    offline->enableManualRenderingMode(tl::AudioFormat::stereo(48000), 4096);
    EXPECT_EQ(offline->outputUnit(), nullptr);
    tl::applyAudioBufferFrames(*offline, "nodes-preview");  // nothing to apply, no failure
}
