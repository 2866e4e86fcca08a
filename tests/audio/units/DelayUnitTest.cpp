#include <gtest/gtest.h>

#include "UnitTestSignals.h"
#include "audio/units/DelayUnit.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

// An impulse through a fully wet delay with the filter open.
test::Planes impulseResponse(DelayUnit& delay, size_t frames) {
    test::Planes planes{std::vector<float>(frames, 0.0f)};
    planes[0][0] = 1.0f;
    test::render(delay, planes, 300);  // blocks that do not divide the delay
    return planes;
}

TEST(DelayUnit, EchoesArriveExactlyAtTheDelayTime) {
    struct Case { float seconds; size_t frames; };
    const Case cases[] = {{0.25f, 12000}, {0.0104167f, 500}, {2.0f, 96000}, {1.0f / kRate, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        DelayUnit delay;
        delay.prepare(kRate, 1, 512);
        delay.setParameter("wetDryMix", 100);
        delay.setParameter("feedback", 0);
        delay.setParameter("lowPassCutoff", 24000);
        delay.setParameter("delayTime", c.seconds);
        const auto out = impulseResponse(delay, c.frames + 2000)[0];
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], i == c.frames ? 1.0f : 0.0f) << i;
    }
}

TEST(DelayUnit, EachRepeatIsThePreviousTimesTheFeedback) {
    struct Case { float feedbackPercent; float cutoff; };
    const Case cases[] = {{50, 24000}, {-70, 24000}, {30, 2000}, {90, 800}};
    const size_t period = 4800;  // 0.1 s
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.feedbackPercent << " % at " << c.cutoff << " Hz");
        DelayUnit delay;
        delay.prepare(kRate, 1, 512);
        delay.setParameter("wetDryMix", 100);
        delay.setParameter("delayTime", 0.1f);
        delay.setParameter("feedback", c.feedbackPercent);
        delay.setParameter("lowPassCutoff", c.cutoff);
        const auto out = impulseResponse(delay, period * 6)[0];
        // The low-pass has unity gain at 0 Hz, so each echo's sum of samples is its level.
        std::vector<double> echoes;
        for (size_t k = 1; k < 6; ++k) {
            double sum = 0;
            for (size_t i = k * period; i < (k + 1) * period; ++i) sum += out[i];
            echoes.push_back(sum);
        }
        EXPECT_NEAR(echoes[0], 1.0, 0.002);
        for (size_t k = 1; k < echoes.size(); ++k) EXPECT_NEAR(echoes[k] / echoes[k - 1], c.feedbackPercent / 100.0, 0.002);
    }
}

TEST(DelayUnit, WetDryMixBlendsTheDirectSignalAndTheEcho) {
    DelayUnit delay;
    delay.prepare(kRate, 2, 512);
    delay.setParameter("wetDryMix", 30);
    delay.setParameter("delayTime", 0.01f);
    delay.setParameter("feedback", 0);
    delay.setParameter("lowPassCutoff", 24000);
    test::Planes planes(2, std::vector<float>(1000, 0.0f));
    planes[0][0] = planes[1][0] = 1.0f;
    test::render(delay, planes);
    for (const auto& plane : planes) {
        EXPECT_FLOAT_EQ(plane[0], 0.7f);
        EXPECT_FLOAT_EQ(plane[480], 0.3f);
    }
    // Echoes fall 60 dB in ln(0.001) / ln(f) repeats.
    delay.setParameter("feedback", 50);
    EXPECT_NEAR(delay.tailSeconds(), 0.01 * (1 + std::log(0.001) / std::log(0.5)), 1e-6);
}

TEST(DelayUnit, ChangingTheTimeMovesTheEchoWithoutAJump) {
    DelayUnit delay;
    delay.prepare(kRate, 1, 512);
    delay.setParameter("wetDryMix", 100);
    delay.setParameter("feedback", 0);
    delay.setParameter("delayTime", 0.1f);
    test::Planes planes{test::sine(440, kRate, 24000, 0.5f)};
    std::vector<float*> p{planes[0].data()};
    delay.process(p.data(), 1, 9600);
    delay.setParameter("delayTime", 0.2f);
    p[0] = planes[0].data() + 9600;
    delay.process(p.data(), 1, 14400);
    // A crossfade between the two taps: no step larger than the tone itself makes.
    float largestStep = 0;
    for (size_t i = 9601; i < 24000; ++i) largestStep = std::max(largestStep, std::abs(planes[0][i] - planes[0][i - 1]));
    EXPECT_LT(largestStep, 0.5f * 2 * M_PI * 440 / kRate * 1.05);
}

TEST(DelayUnit, AMixChangeGlidesAcrossABlock) {
    DelayUnit delay;
    delay.prepare(kRate, 1, 512);
    delay.setParameter("wetDryMix", 0);
    delay.setParameter("delayTime", 1);
    test::Planes planes{std::vector<float>(1024, 0.5f)};
    std::vector<float*> p{planes[0].data()};
    delay.process(p.data(), 1, 512);
    delay.setParameter("wetDryMix", 100);  // the echo is still silent: the output falls to 0
    p[0] = planes[0].data() + 512;
    delay.process(p.data(), 1, 512);
    EXPECT_FLOAT_EQ(planes[0][511], 0.5f);
    EXPECT_NEAR(planes[0][512 + 255], 0.25f, 0.002f);
    EXPECT_FLOAT_EQ(planes[0][1023], 0.0f);
    for (size_t i = 513; i < 1024; ++i) EXPECT_LE(std::abs(planes[0][i] - planes[0][i - 1]), 0.5f / 511) << i;
}

}  // namespace
}  // namespace tl
