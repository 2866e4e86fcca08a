#include <gtest/gtest.h>

#include <cmath>

#include "analysis/KeyDetector.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/SuiteSignals.h"
#include "support/TestSupport.h"

namespace {

std::vector<float> chord(const std::vector<double>& hz, double seconds, double amplitude) {
    std::vector<float> x(size_t(seconds * 44100), 0.0f);
    for (double f : hz) {
        const auto tone = tl::test::sine(x.size(), f, amplitude);
        for (size_t i = 0; i < x.size(); ++i) x[i] += tone[i];
    }
    return x;
}

}  // namespace

// A 1 kHz sine at full scale reads −3.01 LUFS in one channel; each channel more adds its power.
TEST(LoudnessMeter, ReadsTheReferenceSineAndRefusesWhatHoldsNoAudio) {
    tl::test::TempFolder folder;
    const auto tone = tl::test::sine(44100 * 5, 1000, 0.1);
    tl::test::writeWav(folder / "mono.wav", {tone});
    tl::test::writeWav(folder / "stereo.wav", {tone, tone});
    tl::test::writeWav(folder / "silent.wav", {std::vector<float>(44100, 0.0f)});

    const auto mono = tl::LoudnessMeter::measure(folder / "mono.wav");
    EXPECT_NEAR(mono.lufs, -23.01, 0.1);
    EXPECT_NEAR(mono.peakDB, -20.0, 0.05);
    EXPECT_NEAR(mono.crestDB, 3.01, 0.05);
    EXPECT_NEAR(mono.lra, 0.0, 0.1);
    EXPECT_NEAR(tl::LoudnessMeter::measure(folder / "stereo.wav").lufs, -20.0, 0.1);
    EXPECT_DOUBLE_EQ(tl::LoudnessMeter::measure(folder / "silent.wav").lufs, -70.0);

    tl::test::writeText(folder / "text.wav", "not a sound");
    for (const char* name : {"text.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        try {
            tl::LoudnessMeter::measure(folder / name);
            ADD_FAILURE() << "measured";
        } catch (const tl::MCPToolError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("no audio data in ") + name);
        }
    }
}

TEST(KeyDetector, FindsTheKeyOfATriadAndNoneInSilence) {
    tl::test::TempFolder folder;
    struct Case { const char* name; std::vector<double> hz; const char* key; };
    const Case cases[] = {
        {"C major", {261.63, 329.63, 392.00, 130.81}, "C major"},
        {"A minor", {220.00, 261.63, 329.63, 110.00}, "A minor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / (std::string(c.name) + ".wav");
        tl::test::writeWav(path, {chord(c.hz, 3, 0.1)});
        const auto key = tl::KeyDetector::detect(path);
        ASSERT_TRUE(key);
        EXPECT_EQ(tl::keyName(key->pitchClass, key->isMajor), c.key);
    }
    tl::test::writeWav(folder / "silent.wav", {std::vector<float>(44100, 0.0f)});
    EXPECT_FALSE(tl::KeyDetector::detect(folder / "silent.wav"));
    EXPECT_FALSE(tl::KeyDetector::detect(folder / "missing.wav"));
    EXPECT_EQ(tl::keyName(-3, false), "A minor");
    EXPECT_EQ(tl::keyName(10, true), "B\u266D major");
}
