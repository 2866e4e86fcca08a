#include <gtest/gtest.h>

#include <cmath>

#include "ToneFixtures.h"
#include "px/AudioBufferConverter.h"
#include "px/FrequencyDetector.h"
#include "px/PCMBufferPeak.h"

using namespace px;

namespace {
PCMBufferRef silence(uint32_t frames, uint32_t channels = 1, double rate = 44100) {
    auto buffer = PCMBuffer::make(PCMFormat::standard(rate, channels), frames);
    buffer->setFrameLength(frames);
    return buffer;
}
}  // namespace

TEST(AudioBufferConverter, ChangesRateChannelsAndSampleType) {
    const uint32_t frames = 48024;  // 1000.5 cycles: the sound's start does not continue its end
    const auto source = test::tone(test::Wave::sine, 1000, frames, 48000, 0, 2);
    const uint32_t capacity = (frames + 2) / 3;
    const auto mono16k = AudioBufferConverter().convert(*source, PCMFormat::standard(16000, 1), capacity);
    ASSERT_TRUE(mono16k);
    EXPECT_EQ(mono16k->format(), PCMFormat::standard(16000, 1));
    EXPECT_EQ(mono16k->frameLength(), capacity);
    EXPECT_NEAR(FrequencyDetector().frequency(*mono16k, EstimationStrategy::yin), 1000, 2);
    const auto found = peak(*mono16k);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->amplitude, 0.5, 0.01);
    // The converted sound runs in step with the source to its last frame.
    const float* out = mono16k->floatChannelData()[0];
    for (uint32_t i = capacity - 8; i < capacity; ++i)
        EXPECT_NEAR(out[i], test::toneSample(test::Wave::sine, 1000, 16000, i), 0.02) << i;

    // Into 16-bit samples and back.
    const auto integers = AudioBufferConverter().convert(*source, {CommonFormat::int16, 48000, 2}, frames);
    ASSERT_TRUE(integers);
    EXPECT_EQ(integers->floatChannelData(), nullptr);
    EXPECT_EQ(integers->frameLength(), frames);
    EXPECT_NEAR(integers->int16Data()[2 * 12 + 1], std::round(source->floatChannelData()[1][12] * 32768), 1);
    const auto floats = AudioBufferConverter().convert(*integers, PCMFormat::standard(48000, 1), frames);
    ASSERT_TRUE(floats);
    EXPECT_NEAR(floats->floatChannelData()[0][12], source->floatChannelData()[0][12], 1e-4);

    EXPECT_FALSE(AudioBufferConverter().convert(*source, PCMFormat::standard(0, 1), 10));
}

TEST(BufferPeak, EveryBlockOfEveryChannelIsScanned) {
    struct Case { const char* name; uint32_t frames; uint32_t channels; uint32_t channel; uint32_t frame; int64_t block; };
    const Case cases[] = {
        {"early in a mono buffer", 2048, 1, 0, 100, 0},
        {"in the last block", 2048, 1, 0, 1700, 1536},
        {"in a short buffer", 300, 1, 0, 299, 0},
        {"in the second channel", 2048, 2, 1, 100, 0},
        {"second channel, later block", 2048, 2, 1, 1100, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = test::tone(test::Wave::sine, 100, c.frames, 8000, 0, c.channels);
        buffer->floatChannelData()[c.channel][c.frame] = -0.9f;
        const auto found = peak(*buffer);
        ASSERT_TRUE(found);
        EXPECT_FLOAT_EQ(found->amplitude, 0.9f);
        EXPECT_EQ(found->framePosition, c.block);
        EXPECT_DOUBLE_EQ(found->time, c.block / 8000.0);
        EXPECT_DOUBLE_EQ(peakTime(*buffer), c.block / 8000.0);
    }
    EXPECT_FALSE(peak(*silence(0)));
    EXPECT_EQ(peakTime(*silence(0)), 0);
    const auto integers = PCMBuffer::make({CommonFormat::int16, 44100, 1}, 100);
    integers->setFrameLength(100);
    EXPECT_FALSE(peak(*integers));
}

TEST(BufferPeak, NormalizeMakesAScaledCopy) {
    const auto source = test::tone(test::Wave::sine, 100, 3000, 8000, 0, 2);
    source->floatChannelData()[1][2900] = -0.8f;
    const auto normalized = normalize(source);
    ASSERT_TRUE(normalized);
    ASSERT_NE(normalized, source);
    EXPECT_EQ(normalized->frameLength(), 3000u);
    EXPECT_FLOAT_EQ(normalized->floatChannelData()[1][2900], -1.0f);
    EXPECT_FLOAT_EQ(normalized->floatChannelData()[0][20], source->floatChannelData()[0][20] / 0.8f);
    EXPECT_FLOAT_EQ(source->floatChannelData()[1][2900], -0.8f);  // the source is left alone

    // A silent buffer has nothing to scale by: an unchanged copy, never infinities.
    const auto quiet = normalize(silence(1000));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->floatChannelData()[0][500], 0.0f);

    const auto integers = PCMBuffer::make({CommonFormat::int16, 44100, 1}, 100);
    EXPECT_EQ(normalize(integers), integers);
    const auto empty = silence(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(normalize(empty), empty);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tonalith: error finding peak\n");
}
