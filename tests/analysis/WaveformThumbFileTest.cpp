// The ".thumb" cache file: one signed byte per value, and a header that can never make the reader
// run past the data or allocate what the file does not hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/WaveformThumbFile.h"

namespace tl {
namespace {

TEST(WaveformThumbFile, QuantisationStoresSignedBytesAndReadsBackOver127) {
    struct Case {
        float value;
        int stored;
        float readBack;
    };
    const Case cases[] = {
        {1.0f, 127, 1.0f},          {-1.0f, -128, -128 / 127.0f}, {0.5f, 64, 64 / 127.0f},
        {0.003f, 0, 0.0f},          {-0.004f, -1, -1 / 127.0f},   {std::nanf(""), 127, 1.0f},
        {7.0f, 127, 1.0f},          {-3.0f, -128, -128 / 127.0f}, {0.0f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(quantisedPeak(c.value), c.stored);
        EXPECT_FLOAT_EQ(dequantisedPeak(quantisedPeak(c.value)), c.readBack);
    }
    EXPECT_NEAR(dequantisedPeak(-128), -1.00787f, 1e-5);
}

WaveformPyramid stereo() {
    WaveformPyramid p;
    p.mins = {-1, -0.5f, 0};
    p.maxs = {1, 0.25f, 0.003f};
    p.channelMins = {{-1, -0.5f, 0.1f}, {-0.2f, 0, 0}};
    p.channelMaxs = {{0.9f, 0.25f, 0.2f}, {1, 0.1f, 0}};
    p.channelCount = 2;
    p.samplesPerPeak = 256;
    p.sampleRate = 48000;
    p.duration = 0.016;
    return p;
}

std::vector<float> quantised(const std::vector<float>& values) {
    std::vector<float> out;
    for (float v : values) out.push_back(dequantisedPeak(quantisedPeak(v)));
    return out;
}

TEST(WaveformThumbFile, RoundTripKeepsTheHeaderAndQuantisedPeaks) {
    const auto p = stereo();
    const auto bytes = encodeWaveformThumb(p);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 36u + 2 * 3 * (1 + 2));
    EXPECT_EQ(bytes->substr(0, 4), "4UHT");
    EXPECT_EQ((*bytes)[4], 4);

    const auto back = decodeWaveformThumb(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samplesPerPeak, 256);
    EXPECT_EQ(back->channelCount, 2);
    EXPECT_EQ(back->sampleRate, 48000);
    EXPECT_EQ(back->duration, 0.016);
    EXPECT_EQ(back->mins, quantised(p.mins));
    EXPECT_EQ(back->maxs, quantised(p.maxs));
    ASSERT_EQ(back->channelMins.size(), 2u);
    EXPECT_EQ(back->channelMins[1], quantised(p.channelMins[1]));
    EXPECT_EQ(back->channelMaxs[0], quantised(p.channelMaxs[0]));

    // A channel the pyramid has no arrays for repeats the mixed peaks.
    auto missing = p;
    missing.channelMins.pop_back();
    missing.channelMaxs.pop_back();
    EXPECT_EQ(decodeWaveformThumb(*encodeWaveformThumb(missing))->channelMaxs[1], quantised(p.maxs));

    auto mono = p;
    mono.channelCount = 0;
    mono.channelMins.clear();
    mono.channelMaxs.clear();
    const auto none = decodeWaveformThumb(*encodeWaveformThumb(mono));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->channelMins.empty());
}

std::string withU32(std::string bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

TEST(WaveformThumbFile, ShortForeignTruncatedAndOverstatedFilesAreRejected) {
    const std::string good = *encodeWaveformThumb(stereo());
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    const Case cases[] = {
        {"whole file", good, true},
        {"another version", withU32(good, 4, 9), true},
        {"bytes after the last array", good + std::string(100, '\x7f'), true},
        {"31 bytes", good.substr(0, 31), false},
        {"32 bytes with the magic: no peak count", good.substr(0, 32), false},
        {"header only", good.substr(0, 36), false},
        {"last byte missing", good.substr(0, good.size() - 1), false},
        {"foreign magic", "XUHT" + good.substr(4), false},
        {"peak count beyond the data", withU32(good, 32, 4), false},
        // 2P(1 + C) is about 2^65 here: it overflows 64 bits and must not wrap to a small size.
        {"largest counts", withU32(withU32(good, 32, most), 12, most), false},
        {"wrapping in 32 bits", withU32(withU32(good, 32, 0x80000000u), 12, 1), false},
        {"more channels than any sound", withU32(withU32(good, 32, 0), 12, 100000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeWaveformThumb(c.bytes).has_value(), c.accepted);
    }
    EXPECT_FALSE(waveformThumbSize(withU32(withU32(good, 32, most), 12, most)));
    EXPECT_EQ(*waveformThumbSize(withU32(withU32(good, 32, most), 12, 64)), 36 + 2ull * most * 65);
}

TEST(WaveformThumbFile, CountsBeyond32BitsAreNotWritten) {
    auto p = stereo();
    p.samplesPerPeak = int64_t{1} << 32;
    EXPECT_FALSE(encodeWaveformThumb(p));
    p = stereo();
    p.channelCount = -1;
    EXPECT_FALSE(encodeWaveformThumb(p));
}

}  // namespace
}  // namespace tl
