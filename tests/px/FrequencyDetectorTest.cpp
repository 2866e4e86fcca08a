#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ToneFixtures.h"
#include "support/TestSupport.h"
#include "audio/AudioFileWriter.h"
#include "px/FrequencyDetector.h"

using namespace px;
namespace fs = std::filesystem;

namespace {

// A 16-bit WAV of the buffer's channels, written by the audio layer.
fs::path writeWav(const fs::path& path, const PCMBuffer& buffer) {
    const auto& format = buffer.format();
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"},
                                      {"AVSampleRateKey", format.sampleRate},
                                      {"AVNumberOfChannelsKey", format.channelCount},
                                      {"AVLinearPCMBitDepthKey", 16},
                                      {"AVLinearPCMIsFloatKey", false}});
    writer.write(*buffer.floatBuffer());
    writer.finish();
    return path;
}

float detect(const PCMBuffer& buffer, EstimationStrategy strategy, std::string& printed) {
    testing::internal::CaptureStdout();
    const float result = FrequencyDetector().frequency(buffer, strategy);
    printed = testing::internal::GetCapturedStdout();
    return result;
}

float detect(const fs::path& path, EstimationStrategy strategy, std::string& printed) {
    testing::internal::CaptureStdout();
    const float result = FrequencyDetector().frequency(path, strategy);
    printed = testing::internal::GetCapturedStdout();
    return result;
}

}  // namespace

TEST(FrequencyDetector, FileIsAnalysedOnItsFirstChannelAtItsOwnRate) {
    tl::test::TempFolder folder;
    // Channel 0 at 300 Hz, channel 1 at 1000 Hz, 22050 Hz: 4096 frames give bins of 5.38 Hz.
    auto buffer = test::tone(test::Wave::sine, 300, 4096, 22050, 0, 2);
    for (uint32_t i = 0; i < 4096; ++i) buffer->floatChannelData()[1][i] = test::toneSample(test::Wave::sine, 1000, 22050, i);
    const fs::path path = writeWav(folder / "Two.wav", *buffer);

    std::string printed;
    const float fromFile = detect(path, EstimationStrategy::maxValue, printed);
    EXPECT_NEAR(fromFile, 22050.0 / 4096 * 56, 1e-3);  // bin 56 = 301.5 Hz
    EXPECT_EQ(printed, "");
    EXPECT_NEAR(detect(path, EstimationStrategy::yin, printed), 300, 1.5);
    EXPECT_NEAR(detect(*buffer, EstimationStrategy::jains, printed), fromFile, 1e-3);
}

TEST(FrequencyDetector, FailuresPrintALineAndAnswerZero) {
    tl::test::TempFolder folder;
    std::string printed;
    const fs::path missing = folder / "Missing.wav";
    EXPECT_EQ(detect(missing, EstimationStrategy::jains, printed), 0);
    EXPECT_EQ(printed, "Tonalith: error opening file " + missing.string() + "\n");

    const auto integers = PCMBuffer::make({CommonFormat::int16, 44100, 1}, 4096);
    integers->setFrameLength(4096);
    for (EstimationStrategy strategy : {EstimationStrategy::yin, EstimationStrategy::jains}) {
        EXPECT_EQ(detect(*integers, strategy, printed), 0);
        EXPECT_EQ(printed, "Tonalith: error FrequencyDetector buffer \n");
    }
    const auto empty = PCMBuffer::make(PCMFormat::standard(44100, 1), 0);
    EXPECT_EQ(detect(*empty, EstimationStrategy::jains, printed), 0);
    EXPECT_EQ(printed, "Tonalith: error FrequencyDetector buffer \n");

    // A file too short for the harmonic product: the estimator's error, the length and the path.
    const fs::path shortFile = writeWav(folder / "Short.wav", *test::tone(test::Wave::saw, 440, 200));
    EXPECT_EQ(detect(shortFile, EstimationStrategy::hps, printed), 0);
    EXPECT_EQ(printed, "Tonalith: empty buffer length: 200 " + shortFile.string() + "\n");
}

TEST(FrequencyDetector, ReadBufferConvertsToMonoAt44100) {
    tl::test::TempFolder folder;
    const uint32_t frames = 48001;
    auto stereo = test::tone(test::Wave::sine, 440, frames, 48000, 0, 2);
    const fs::path path = writeWav(folder / "Stereo48k.wav", *stereo);

    FrequencyDetectorFile file(path);
    const auto asRead = file.readBuffer(false);
    ASSERT_TRUE(asRead);
    EXPECT_EQ(asRead->format(), PCMFormat::standard(48000, 2));
    EXPECT_EQ(asRead->frameLength(), frames);

    const auto converted = file.readBuffer(true);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->format(), PCMFormat::standard(44100, 1));
    EXPECT_EQ(converted->frameLength(), static_cast<uint32_t>(std::ceil(frames * 44100.0 / 48000)));
    EXPECT_NEAR(FrequencyDetector().frequency(*converted, EstimationStrategy::yin), 440, 1);

    // 16-bit mono at 44100 Hz is already in the analysis format.
    const fs::path mono = writeWav(folder / "Mono.wav", *test::tone(test::Wave::sine, 440, 1000));
    const auto same = FrequencyDetectorFile(mono).readBuffer(true);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->frameLength(), 1000u);
    EXPECT_NEAR(same->floatChannelData()[0][10], test::toneSample(test::Wave::sine, 440, 44100, 10), 1e-4);
}
