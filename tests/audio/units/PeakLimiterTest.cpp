#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "UnitTestSignals.h"
#include "audio/units/PeakLimiter.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

TEST(PeakLimiter, OutputNeverExceedsTheCeilingOnAHotSignal) {
    struct Case { const char* name; float preGainDb, attack, decay; };
    const Case cases[] = {{"defaults", 0, 0.012f, 0.024f}, {"pushed", 24, 0.012f, 0.024f}, {"fastest", 40, 0.001f, 0.001f},
                          {"slowest", 12, 0.03f, 0.06f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeakLimiter limiter;
        limiter.prepare(kRate, 2, 512);
        limiter.setParameter("preGain", c.preGainDb);
        limiter.setParameter("attackTime", c.attack);
        limiter.setParameter("decayTime", c.decay);
        // Loud noise with sudden bursts and single-sample spikes, different on each side.
        test::Planes planes{test::noise(96000, 2.0f, 1), test::noise(96000, 0.5f, 2)};
        for (size_t i = 0; i < 96000; i += 4000) {
            planes[0][i] = 16.0f;
            planes[1][i + 1] = -30.0f;
            for (size_t k = i + 2000; k < i + 2200; ++k) planes[1][k] *= 20;
        }
        test::render(limiter, planes, 173);
        float peak = 0;
        for (const auto& plane : planes)
            for (float v : plane) peak = std::max(peak, std::abs(v));
        EXPECT_LE(peak, PeakLimiter::kCeiling);
        EXPECT_GT(peak, 0.9f);  // limited, not merely turned down
    }
}

TEST(PeakLimiter, LatencyIsTheLookAheadAndQuietSignalsPassUnchanged) {
    PeakLimiter limiter;
    limiter.prepare(kRate, 1, 512);
    const auto latency = static_cast<size_t>(std::lround(limiter.latencySeconds() * kRate));
    EXPECT_EQ(latency, 576u);  // the default 12 ms attack
    test::Planes planes{test::sine(300, kRate, 20000, 0.5f)};
    const auto input = planes[0];
    test::render(limiter, planes);
    for (size_t i = 0; i < latency; ++i) ASSERT_EQ(planes[0][i], 0.0f);
    for (size_t i = latency; i < input.size(); ++i) ASSERT_FLOAT_EQ(planes[0][i], input[i - latency]) << i;

    limiter.setParameter("attackTime", 0.005f);
    EXPECT_NEAR(limiter.latencySeconds(), 0.005, 0.5 / kRate);
}

TEST(PeakLimiter, GainRampsDownBeforeAPeakAndRecoversAfterIt) {
    PeakLimiter limiter;
    limiter.prepare(kRate, 1, 512);
    const size_t latency = limiter.lookAheadFrames();
    test::Planes planes{std::vector<float>(30000, 0.5f)};
    planes[0][10000] = 2.0f;  // needs a gain of 0.5 at that frame
    test::render(limiter, planes);
    const auto& out = planes[0];
    EXPECT_FLOAT_EQ(out[10000 + latency], 1.0f);
    // The ramp starts one look-ahead before the peak and is smooth (no step larger than 1/576 of 0.5).
    EXPECT_FLOAT_EQ(out[10000 - 10 + 0], 0.5f);
    EXPECT_LT(out[10000 + latency / 2], 0.5f * 0.8f);
    for (size_t i = 10001; i < 10000 + latency; ++i) EXPECT_LE(std::abs(out[i] - out[i - 1]), 0.5f / 500) << i;
    // After the peak the gain comes back within a few decay times.
    EXPECT_NEAR(out[10000 + latency + 10 * 1152], 0.5f, 0.002f);
}

// The limiter works through a block in chunks that write the delay line ahead of reading it; at
// the longest look-ahead and in blocks far longer than the line, the sound must be that of going
// frame by frame, also across a change of the look-ahead. At 68166 Hz the line is only a few
// frames longer than the longest look-ahead.
TEST(PeakLimiter, SoundsTheSameWhateverTheBlockSize) {
    auto run = [](uint32_t block) {
        PeakLimiter limiter;
        limiter.prepare(68166, 2, 8192);
        limiter.setParameter("preGain", 18);
        limiter.setParameter("attackTime", 0.03f);
        test::Planes planes{test::noise(48000, 1.0f, 3), test::noise(48000, 0.3f, 4)};
        std::vector<float*> pointers(2);
        for (size_t half : {0, 1}) {
            if (half == 1) limiter.setParameter("attackTime", 0.004f);
            for (size_t start = half * 24000; start < (half + 1) * 24000; start += block) {
                const auto n = static_cast<uint32_t>(std::min<size_t>(block, (half + 1) * 24000 - start));
                for (size_t c = 0; c < 2; ++c) pointers[c] = planes[c].data() + start;
                limiter.process(pointers.data(), 2, n);
            }
        }
        return planes;
    };
    const auto expected = run(1);
    for (uint32_t block : {173u, 4000u, 8192u}) {
        SCOPED_TRACE("block " + std::to_string(block));
        EXPECT_TRUE(run(block) == expected);
    }
}

}  // namespace
}  // namespace tl
