#include <gtest/gtest.h>

#include <cmath>

#include "audio/AudioConverter.h"
#include "audio/SamplePacking.h"
#include "AudioFileFixtures.h"
#include "units/AllocationProbe.h"

using namespace tl;
using namespace tl::test;

namespace {

// Hands out a buffer in chunks of `chunk` frames, then the end of the stream.
struct ChunkedInput {
    const AudioBuffer& source;
    uint32_t chunk;
    uint32_t next = 0;
    int calls = 0;
    std::unique_ptr<AudioBuffer> block;

    const AudioBuffer* operator()(uint32_t, ConverterInputStatus& status) {
        ++calls;
        if (!block) block = std::make_unique<AudioBuffer>(source.format(), chunk);
        if (next >= source.frameLength()) {
            status = ConverterInputStatus::endOfStream;
            return nullptr;
        }
        const uint32_t count = std::min(chunk, source.frameLength() - next);
        block->copyFrom(source, next, 0, count);
        block->setFrameLength(count);
        next += count;
        status = ConverterInputStatus::haveData;
        return block.get();
    }
};

AudioBuffer convertAll(AudioConverter& converter, const AudioBuffer& source, uint32_t chunk = 4096) {
    const auto capacity = static_cast<uint32_t>(double(source.frameLength()) * converter.outputFormat().sampleRate /
                                                converter.inputFormat().sampleRate) + 64;
    AudioBuffer output(converter.outputFormat(), capacity);
    ChunkedInput input{source, chunk};
    std::string error;
    EXPECT_EQ(converter.convert(output, error, std::ref(input)), ConverterOutputStatus::endOfStream) << error;
    return output;
}

// The largest difference between a buffer's channel and a sine of `frequency` and `amplitude`
// delayed by `delay` frames, over the middle of the buffer (the ends ring from the cut).
double sineError(const AudioBuffer& buffer, uint32_t channel, double frequency, double amplitude, double delay = 0) {
    double worst = 0;
    const uint32_t margin = static_cast<uint32_t>(buffer.sampleRate() / 10);
    for (uint32_t i = margin; i + margin < buffer.frameLength(); ++i) {
        const double expected = amplitude * std::sin(2 * M_PI * frequency * (i - delay) / buffer.sampleRate());
        worst = std::max(worst, std::fabs(buffer.channel(channel)[i] - expected));
    }
    return worst;
}

}  // namespace

TEST(AudioConverter, ResampledTonesKeepTheirFrequencyPhaseAndLength) {
    const std::pair<double, double> rates[] = {{44100, 48000}, {48000, 44100}, {96000, 44100}, {22050, 96000}, {44100, 44100}};
    for (const auto& [from, to] : rates) {
        SCOPED_TRACE(std::to_string(int(from)) + " -> " + std::to_string(int(to)));
        // 1 kHz on the left, 2 kHz on the right, one second.
        const AudioBuffer source = tone(AudioFormat::stereo(from), uint32_t(from), 1000, 0.5f);
        auto converter = AudioConverter::make(AudioFormat::stereo(from), AudioFormat::stereo(to));
        ASSERT_TRUE(converter);
        const AudioBuffer output = convertAll(*converter, source);
        EXPECT_EQ(output.frameLength(), uint32_t(to));
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_NEAR(zeroCrossingFrequency(output.channel(c), output.frameLength(), to), 1000.0 * (c + 1), 0.01);
            // Aligned with the input (no filter delay) and clean: sample for sample on the ideal sine.
            EXPECT_LT(sineError(output, c, 1000.0 * (c + 1), 0.5), 1e-4);
        }
    }
}

TEST(AudioConverter, PullProtocolHandsOutBlocksUntilTheEnd) {
    const AudioBuffer source = tone(AudioFormat::stereo(44100), 30000, 1000, 0.5f);
    auto whole = AudioConverter::make(AudioFormat::stereo(44100), AudioFormat::stereo(48000));
    const AudioBuffer reference = convertAll(*whole, source);

    auto converter = AudioConverter::make(AudioFormat::stereo(44100), AudioFormat::stereo(48000));
    AudioBuffer block(AudioFormat::stereo(48000), 1000);
    ChunkedInput chunks{source, 777};
    bool dryOnce = true;
    const ConverterInputBlock input = [&](uint32_t frames, ConverterInputStatus& status) -> const AudioBuffer* {
        EXPECT_GT(frames, 0u);
        if (chunks.next == 7 * 777 && dryOnce) {  // the source has nothing for a moment
            dryOnce = false;
            status = ConverterInputStatus::noDataNow;
            return nullptr;
        }
        return chunks(frames, status);
    };
    AudioBuffer joined(AudioFormat::stereo(48000), reference.frameLength() + 1000);
    uint32_t total = 0;
    int dry = 0;
    std::string error;
    for (int call = 0; call < 100; ++call) {
        const ConverterOutputStatus status = converter->convert(block, error, input);
        ASSERT_NE(status, ConverterOutputStatus::error) << error;
        joined.copyFrom(block, 0, total, block.frameLength());
        total += block.frameLength();
        if (status == ConverterOutputStatus::inputRanDry) ++dry;
        if (status == ConverterOutputStatus::haveData) {
            EXPECT_EQ(block.frameLength(), 1000u);
        }
        if (status == ConverterOutputStatus::endOfStream) break;
    }
    EXPECT_EQ(dry, 1);
    ASSERT_EQ(total, reference.frameLength());
    EXPECT_LE(maxDifference(reference, 0, joined, 0, total), 1e-6f);

    // After the end: no more frames and no more calls for input, until a reset.
    const int calls = chunks.calls;
    EXPECT_EQ(converter->convert(block, error, input), ConverterOutputStatus::endOfStream);
    EXPECT_EQ(block.frameLength(), 0u);
    EXPECT_EQ(chunks.calls, calls);
    converter->reset();
    ChunkedInput again{source, 4096};
    AudioBuffer second(AudioFormat::stereo(48000), reference.frameLength() + 64);
    EXPECT_EQ(converter->convert(second, error, std::ref(again)), ConverterOutputStatus::endOfStream);
    EXPECT_LE(maxDifference(reference, 0, second, 0, reference.frameLength()), 1e-6f);
}

TEST(AudioConverter, RefusesFormatsAndBuffersItCannotConvert) {
    EXPECT_FALSE(AudioConverter::make({0, 2}, AudioFormat::stereo(44100)));
    EXPECT_FALSE(AudioConverter::make(AudioFormat::stereo(44100), {44100, 0}));
    EXPECT_FALSE(AudioConverter::make(AudioFormat::stereo(44100), {44100, 65}));
    EXPECT_FALSE(AudioConverter::make({NAN, 2}, AudioFormat::stereo(44100)));

    auto converter = AudioConverter::make(AudioFormat::stereo(44100), AudioFormat::mono(16000));
    ASSERT_TRUE(converter);
    const AudioBuffer wrong = tone(AudioFormat::stereo(48000), 100);
    AudioBuffer output(AudioFormat::mono(16000), 100);
    std::string error;
    const auto status = converter->convert(output, error, [&](uint32_t, ConverterInputStatus& s) {
        s = ConverterInputStatus::haveData;
        return &wrong;
    });
    EXPECT_EQ(status, ConverterOutputStatus::error);
    EXPECT_NE(error.find("48000 Hz, 2 ch"), std::string::npos) << error;
    AudioBuffer wrongOutput(AudioFormat::stereo(16000), 100);
    EXPECT_EQ(converter->convert(wrongOutput, error, [](uint32_t, ConverterInputStatus& s) -> const AudioBuffer* {
        s = ConverterInputStatus::endOfStream;
        return nullptr;
    }), ConverterOutputStatus::error);
}

TEST(AudioConverter, ChannelsFollowTheEngineRule) {
    struct Case {
        uint32_t from, to;
        // Expected output channel c: the source channel it copies, -1 for the mean, -2 for silence.
        std::vector<int> sources;
    };
    const Case cases[] = {
        {1, 2, {0, 0}}, {2, 1, {-1}}, {6, 1, {-1}}, {4, 2, {0, 1}}, {3, 2, {0, 1}}, {2, 4, {0, 1, -2, -2}}, {4, 3, {0, 1, 2}},
    };
    for (const double toRate : {44100.0, 32000.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " ch at " + std::to_string(int(toRate)));
            // Source channel k is a steady value k + 1 (0.1 apart), easy to tell apart after resampling.
            AudioBuffer source(AudioFormat{44100, c.from}, 44100);
            for (uint32_t k = 0; k < c.from; ++k)
                std::fill_n(source.channel(k), 44100, 0.1f * float(k + 1));
            source.setFrameLength(44100);
            auto converter = AudioConverter::make(source.format(), {toRate, c.to});
            const AudioBuffer output = convertAll(*converter, source);
            float mean = 0;
            for (uint32_t k = 0; k < c.from; ++k) mean += 0.1f * float(k + 1) / float(c.from);
            for (uint32_t k = 0; k < c.to; ++k) {
                const float expected = c.sources[k] >= 0 ? 0.1f * float(c.sources[k] + 1) : c.sources[k] == -1 ? mean : 0.0f;
                EXPECT_NEAR(output.channel(k)[output.frameLength() / 2], expected, 1e-4) << "output channel " << k;
            }
        }
    }
}

TEST(StreamingConverter, ConvertsALiveInputWithoutAllocatingOnTheRenderThread) {
    struct ToneSource final : AudioInputPull {
        double phase = 0;
        double step = 0;
        void pull(float* const* channels, uint32_t channelCount, uint32_t frames) override {
            for (uint32_t i = 0; i < frames; ++i, phase += step)
                for (uint32_t c = 0; c < channelCount; ++c) channels[c][i] = 0.5f * float(std::sin(phase));
        }
    };
    const std::pair<AudioFormat, AudioFormat> conversions[] = {
        {AudioFormat::mono(44100), AudioFormat::stereo(48000)},
        {AudioFormat::stereo(48000), AudioFormat::stereo(44100)},
        {AudioFormat::stereo(96000), AudioFormat::stereo(48000)},
        {AudioFormat::stereo(22050), AudioFormat::mono(48000)},
    };
    for (const auto& [from, to] : conversions) {
        SCOPED_TRACE(describe(from) + " -> " + describe(to));
        ToneSource source;
        source.step = 2 * M_PI * 1000 / from.sampleRate;
        StreamingConverter converter;
        converter.prepare(from, to, 512);
        EXPECT_GT(converter.latencyFrames(), 0);

        // The first second is kept for checking; twenty seconds run, since libsoxr's queues
        // could otherwise still grow well into a stream.
        const auto length = static_cast<uint32_t>(to.sampleRate);
        AudioBuffer output(to, length + 512);
        std::vector<float*> planes(to.channelCount);
        const uint32_t sizes[] = {512, 128, 500, 1, 511, 256};
        uint32_t done = 0;
        // C allocations count too: libsoxr allocates with malloc and realloc.
        AllocationProbe probe;
        probe.start();
        for (uint64_t block = 0, total = 0; total < 20ull * length; ++block) {
            const uint32_t frames = sizes[block % std::size(sizes)];
            for (uint32_t c = 0; c < to.channelCount; ++c) planes[c] = output.channel(c) + (done < length ? done : length);
            converter.process(planes.data(), frames, source);
            if (done < length) done += frames;
            total += frames;
        }
        EXPECT_EQ(probe.stop(), 0u);
        done = std::min(done, length);
        output.setFrameLength(done);

        // The tone comes out at its frequency on every channel, delayed by the stated latency.
        EXPECT_NEAR(zeroCrossingFrequency(output.channel(0), done, to.sampleRate), 1000.0, 0.01);
        EXPECT_LT(sineError(output, 0, 1000, 0.5, converter.latencyFrames()), 2e-3);
        for (uint32_t c = 1; c < to.channelCount; ++c)
            EXPECT_TRUE(std::equal(output.channel(0), output.channel(0) + done, output.channel(c)));
    }
}

TEST(StreamingConverter, EqualRatesOnlyMapChannels) {
    struct Counter final : AudioInputPull {
        float next = 0;
        void pull(float* const* channels, uint32_t channelCount, uint32_t frames) override {
            for (uint32_t i = 0; i < frames; ++i, next += 1)
                for (uint32_t c = 0; c < channelCount; ++c) channels[c][i] = next + 1000.0f * float(c);
        }
    } source;
    StreamingConverter converter;
    converter.prepare(AudioFormat::stereo(48000), AudioFormat::mono(48000), 256);
    EXPECT_EQ(converter.latencyFrames(), 0);
    float out[256];
    float* planes[] = {out};
    converter.process(planes, 256, source);
    converter.process(planes, 100, source);
    EXPECT_EQ(out[0], 256.0f + 500.0f);  // the mean of n and n + 1000
    EXPECT_EQ(out[99], 355.0f + 500.0f);
}

TEST(SamplePacking, IntegersRoundTripAndClipAtFullScale) {
    struct Case {
        float value;
        int16_t as16;
        int32_t as24;  // left-aligned
    };
    const Case cases[] = {
        {0.0f, 0, 0},
        {0.5f, 16384, 0x40000000},
        {-1.0f, -32768, int32_t(0x80000000u)},
        {1.0f, 32767, 0x7FFFFF00},        // full scale clips to the largest step
        {1.5f, 32767, 0x7FFFFF00},
        {-1.5f, -32768, int32_t(0x80000000u)},
        {0.75f / 32768, 1, 0x0000C000},   // three quarters of a 16-bit step round up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const float* plane = &c.value;
        int16_t s16 = 0;
        int32_t s24 = 0;
        interleave(&plane, 1, 1, &s16);
        interleave(&plane, 1, 1, &s24, 24);
        EXPECT_EQ(s16, c.as16);
        EXPECT_EQ(s24, c.as24);
        float back = 0;
        float* out = &back;
        deinterleave(&s16, 1, 1, &out);
        EXPECT_NEAR(back, std::clamp(c.value, -1.0f, 32767.0f / 32768), 0.5f / 32768);
    }

    // Channel order: interleaved frames alternate left, right.
    const float left[] = {0.25f, -0.25f}, right[] = {0.5f, -0.5f};
    const float* stereo[] = {left, right};
    float interleaved[4];
    interleave(stereo, 2, 2, interleaved);
    EXPECT_EQ(std::vector<float>(interleaved, interleaved + 4), (std::vector<float>{0.25f, 0.5f, -0.25f, -0.5f}));
    int32_t words[4];
    interleave(stereo, 2, 2, words);
    float l[2], r[2];
    float* planes[] = {l, r};
    deinterleave(words, 2, 2, planes);
    EXPECT_EQ(l[1], -0.25f);
    EXPECT_EQ(r[0], 0.5f);
}
