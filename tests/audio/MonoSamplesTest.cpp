#include <gtest/gtest.h>

#include <cmath>

#include "AudioFileFixtures.h"
#include "audio/MonoSamples.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;

TEST(MonoSamples, AveragesTheChannelsAtTheFilesRateLimitAndConvertsTo44100) {
    TempFolder folder;
    // Left 0.5 and right 0.25 throughout: the mean is 0.375 wherever the converter is settled.
    AudioBuffer stereo(AudioFormat::stereo(48000), 48000 * 3);
    std::fill(stereo.channel(0), stereo.channel(0) + stereo.frameCapacity(), 0.5f);
    std::fill(stereo.channel(1), stereo.channel(1) + stereo.frameCapacity(), 0.25f);
    stereo.setFrameLength(stereo.frameCapacity());
    writeAudio(folder / "stereo.wav", pcmSettings(48000, 2, 32, true), stereo);

    const std::vector<float> two = readMonoSamples(folder / "stereo.wav", 2);
    EXPECT_NEAR(double(two.size()), 2 * 44100, 1);  // two seconds counted at 48 kHz, given at 44.1 kHz
    EXPECT_NEAR(two[two.size() / 2], 0.375f, 1e-4f);
    EXPECT_NEAR(double(readMonoSamples(folder / "stereo.wav", 120).size()), 3 * 44100, 1);

    const AudioBuffer mono = tone(AudioFormat::mono(44100), 1000);
    writeAudio(folder / "mono.wav", pcmSettings(44100, 1, 32, true), mono);
    const std::vector<float> same = readMonoSamples(folder / "mono.wav", 120);
    ASSERT_EQ(same.size(), 1000u);
    EXPECT_FLOAT_EQ(same[500], mono.channel(0)[500]) << "a mono file at 44.1 kHz comes back as it is";

    EXPECT_THROW(readMonoSamples(folder / "missing.wav", 120), Error);
}
