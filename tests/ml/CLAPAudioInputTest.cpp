#include <gtest/gtest.h>

#include <cmath>

#include "CLAPTestSupport.h"
#include "audio/AudioFile.h"
#include "mcp/MCPTool.h"
#include "ml/CLAPClassifier.h"
#include "platform/Error.h"

using tl::CLAPClassifier;
using tl::ml::test::writeWav;
namespace fs = std::filesystem;

namespace {

// Sample j holds j / 2^19: distinct, exact in single precision, and below 1 for every file here.
std::vector<float> ramp(size_t frames) {
    std::vector<float> values(frames);
    for (size_t j = 0; j < frames; ++j) values[j] = float(j) * (1.0f / 524288.0f);
    return values;
}

CLAPClassifier::AnalysisWindow windowOf(const fs::path& file) {
    auto reader = tl::AudioFile::open(file);
    return CLAPClassifier::loudestWindow(*reader);
}

// A file at 8 kHz that is silent except for loud stretches given in seconds.
void writeLoudStretches(const fs::path& path, double seconds, const std::vector<std::pair<double, double>>& loud) {
    constexpr double rate = 8000;
    std::vector<float> samples(size_t(seconds * rate), 0.0f);
    for (auto [from, to] : loud)
        for (size_t i = size_t(from * rate); i < size_t(to * rate); ++i) samples[i] = (i % 2 ? 0.5f : -0.5f);
    writeWav(path, rate, {samples});
}

}  // namespace

TEST(CLAPAudioInput, FitsTheSignalToTenSecondsAt48kHz) {
    tl::test::TempFolder folder;

    // Four seconds: two whole copies, then two seconds of silence.
    const auto four = ramp(192000);
    writeWav(folder / "four.wav", 48000, {four});
    auto input = CLAPClassifier::audioInput(folder / "four.wav");
    ASSERT_EQ(input.size(), 480000u);
    EXPECT_TRUE(std::equal(four.begin(), four.end(), input.begin()));
    EXPECT_TRUE(std::equal(four.begin(), four.end(), input.begin() + 192000));
    EXPECT_TRUE(std::all_of(input.begin() + 384000, input.end(), [](float v) { return v == 0; }));

    // Exactly ten seconds: sample for sample.
    const auto ten = ramp(480000);
    writeWav(folder / "ten.wav", 48000, {ten});
    EXPECT_EQ(CLAPClassifier::audioInput(folder / "ten.wav"), ten);

    // A 10.5 s window (the whole of a file of 11.5 s or less) is cut to its first ten seconds.
    const auto longer = ramp(552000);  // 11.5 s
    writeWav(folder / "longer.wav", 48000, {longer});
    EXPECT_EQ(windowOf(folder / "longer.wav"), (CLAPClassifier::AnalysisWindow{0, 504000}));
    EXPECT_EQ(CLAPClassifier::audioInput(folder / "longer.wav"), std::vector<float>(longer.begin(), longer.begin() + 480000));

    // Longer than half the input: one copy, the rest silent.
    const auto six = ramp(288000);
    writeWav(folder / "six.wav", 48000, {six});
    input = CLAPClassifier::audioInput(folder / "six.wav");
    EXPECT_TRUE(std::equal(six.begin(), six.end(), input.begin()));
    EXPECT_TRUE(std::all_of(input.begin() + 288000, input.end(), [](float v) { return v == 0; }));
}

TEST(CLAPAudioInput, MapsOtherRatesByNearestSample) {
    tl::test::TempFolder folder;
    // 10.5 s at 44.1 kHz: 463,050 frames become 504,000 samples, then the first 480,000.
    const auto signal = ramp(463050);
    writeWav(folder / "cd.wav", 44100, {signal});
    EXPECT_EQ(windowOf(folder / "cd.wav"), (CLAPClassifier::AnalysisWindow{0, 463050}));
    const auto input = CLAPClassifier::audioInput(folder / "cd.wav");
    ASSERT_EQ(input.size(), 480000u);
    for (size_t i : {size_t(0), size_t(1), size_t(12345), size_t(250001), size_t(479999)}) {
        const auto source = size_t(std::llround(double(i) * 463049.0 / 503999.0));
        EXPECT_EQ(input[i], signal[source]) << i;
    }

    // A short file at 22.05 kHz: the first and last samples map to the first and last, and the
    // resampled signal (C = n * 48000 / rate, truncated) is looped whole.
    const auto shortSignal = ramp(22050);  // 1 s -> 48,000 samples, ten copies
    writeWav(folder / "short.wav", 22050, {shortSignal});
    const auto looped = CLAPClassifier::audioInput(folder / "short.wav");
    EXPECT_EQ(looped[0], shortSignal[0]);
    EXPECT_EQ(looped[47999], shortSignal[22049]);
    EXPECT_EQ(looped[48000], shortSignal[0]);
    EXPECT_EQ(looped[479999], shortSignal[22049]);
}

TEST(CLAPAudioInput, AveragesChannels) {
    tl::test::TempFolder folder;
    const auto left = ramp(96000);
    std::vector<float> right(96000, 0.25f);
    writeWav(folder / "mono.wav", 48000, {left});
    writeWav(folder / "same.wav", 48000, {left, left});
    writeWav(folder / "mixed.wav", 48000, {left, right});
    EXPECT_EQ(CLAPClassifier::audioInput(folder / "same.wav"), CLAPClassifier::audioInput(folder / "mono.wav"));
    const auto mixed = CLAPClassifier::audioInput(folder / "mixed.wav");
    for (size_t i : {size_t(0), size_t(5000), size_t(95999), size_t(96000 * 4 + 17)})
        EXPECT_FLOAT_EQ(mixed[i], (left[i % 96000] + 0.25f) / 2) << i;
}

TEST(CLAPAudioInput, ListensToTheLoudestTenAndAHalfSeconds) {
    tl::test::TempFolder folder;
    struct Case {
        const char* name;
        double seconds;
        std::vector<std::pair<double, double>> loud;
        CLAPClassifier::AnalysisWindow window;  // in frames at 8 kHz
    };
    const Case cases[] = {
        {"21 loud blocks from 30 s", 60, {{30, 40.5}}, {240000, 84000}},
        {"20 loud blocks: the earlier of two equal windows", 60, {{30, 40}}, {236000, 84000}},
        {"two equally loud stretches: the earlier", 60, {{10, 20.5}, {40, 50.5}}, {80000, 84000}},
        {"a loud ending: the last window that holds all of it", 30, {{25, 30}}, {156000, 84000}},
        {"11.5 s: from the start without a scan", 11.5, {{5, 11.5}}, {0, 84000}},
        {"one frame past 11.5 s is scanned", 11.5 + 1.0 / 8000, {{5, 11.5}}, {8000, 84000}},
        {"shorter than the window: the whole file", 4, {}, {0, 32000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".wav");
        writeLoudStretches(file, c.seconds, c.loud);
        EXPECT_EQ(windowOf(file), c.window);
    }

    // A file past twenty minutes is scanned only in its first twenty: a louder stretch after that
    // is never heard.
    writeLoudStretches(folder / "long.wav", 1212, {{100, 110.5}, {1201, 1211.5}});
    EXPECT_EQ(windowOf(folder / "long.wav"), (CLAPClassifier::AnalysisWindow{800000, 84000}));
}

TEST(CLAPAudioInput, FailsOnEmptyOrUnreadableFiles) {
    tl::test::TempFolder folder;
    writeWav(folder / "empty.wav", 48000, {std::vector<float>{}});
    try {
        CLAPClassifier::audioInput(folder / "empty.wav");
        ADD_FAILURE() << "an empty file gave an input";
    } catch (const tl::MCPToolError& e) {
        EXPECT_EQ(e.message(), "empty audio");
    }

    tl::test::writeText(folder / "text.wav", "not a sound at all");
    EXPECT_THROW(CLAPClassifier::audioInput(folder / "text.wav"), tl::Error);
    EXPECT_THROW(CLAPClassifier::audioInput(folder / "missing.wav"), tl::Error);
    try {
        CLAPClassifier::audioInput(folder / "text.wav");
    } catch (const tl::MCPToolError&) {
        ADD_FAILURE() << "an unreadable file is the reader's error, not a tool error";
    } catch (const tl::Error&) {
    }
}
