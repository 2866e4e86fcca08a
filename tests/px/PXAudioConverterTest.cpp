#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/OutputHub.h"
#include "px/PXAudioConverter.h"
#include "px/PXAudioHardware.h"
#include "px/ScheduledAudioFileRegion.h"

using namespace px;
using namespace px::audiofile;

namespace {

constexpr uint32_t kSignedLE = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;             // 12
constexpr uint32_t kSignedBE = kSignedLE | kFormatFlagIsBigEndian;                            // 14
constexpr uint32_t kFloat = kFormatFlagIsFloat | kFormatFlagIsPacked;                         // 9

AudioStreamBasicDescription pcm(double rate, uint32_t channels, uint32_t bits, uint32_t flags) {
    AudioStreamBasicDescription d;
    d.sampleRate = rate;
    d.formatID = fourCC("lpcm");
    d.formatFlags = flags;
    d.bytesPerFrame = d.bytesPerPacket = bits / 8 * channels;
    d.framesPerPacket = 1;
    d.channelsPerFrame = channels;
    d.bitsPerChannel = bits;
    return d;
}

AudioStreamBasicDescription float32(double rate, uint32_t channels) { return pcm(rate, channels, 32, kFloat); }

// Converts the floats into `to` and back, answering the bytes in between.
std::vector<uint8_t> encodeFloats(const std::vector<float>& samples, const AudioStreamBasicDescription& to) {
    PXAudioConverter converter(float32(to.sampleRate, to.channelsPerFrame), to);
    EXPECT_TRUE(converter.hasConverter());
    std::vector<uint8_t> bytes(samples.size() / to.channelsPerFrame * to.bytesPerFrame);
    uint32_t size = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(converter.convertInterleavedPCMBuffer(samples.data(), uint32_t(samples.size() * 4), bytes.data(), &size), 0);
    EXPECT_EQ(size, bytes.size());
    return bytes;
}

}  // namespace

TEST(PXAudioConverter, SixteenBitStereoToFloatReportsEveryOutputByte) {
    std::vector<int16_t> input(2048);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
    PXAudioConverter converter(pcm(44100, 2, 16, kSignedLE), float32(44100, 2));
    ASSERT_TRUE(converter.hasConverter());
    std::vector<float> output(2048, 99.0f);
    uint32_t outSize = 8192;
    ASSERT_EQ(converter.convertInterleavedPCMBuffer(input.data(), 4096, output.data(), &outSize), 0);
    EXPECT_EQ(outSize, 8192u);
    for (size_t i = 0; i < input.size(); ++i) ASSERT_FLOAT_EQ(output[i], input[i] / 32768.0f) << i;
}

TEST(PXAudioConverter, PacksEachSampleTypeInItsByteOrder) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        std::vector<float> samples;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"16-bit little-endian, clipped at full scale", pcm(44100, 1, 16, kSignedLE), {0.5f, -1.0f, 1.5f},
         {0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F}},
        {"24-bit big-endian", pcm(44100, 1, 24, kSignedBE), {0.5f, -0.25f}, {0x40, 0x00, 0x00, 0xE0, 0x00, 0x00}},
        {"8-bit unsigned (no signed flag)", pcm(44100, 1, 8, kFormatFlagIsPacked), {0.0f, 0.5f, -1.0f}, {0x80, 0xC0, 0x00}},
        {"8-bit signed", pcm(44100, 1, 8, kSignedLE), {0.5f, -1.0f}, {0x40, 0x80}},
        {"32-bit big-endian integer", pcm(44100, 1, 32, kSignedBE), {-0.5f}, {0xC0, 0x00, 0x00, 0x00}},
        {"32-bit big-endian float", pcm(44100, 1, 32, kFloat | kFormatFlagIsBigEndian), {1.0f}, {0x3F, 0x80, 0x00, 0x00}},
        {"64-bit little-endian float", pcm(44100, 1, 64, kFloat), {-2.0f}, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeFloats(c.samples, c.format), c.bytes);
        // And back: every value that is inside full scale returns unchanged.
        PXAudioConverter back(c.format, float32(44100, 1));
        std::vector<float> decoded(c.samples.size());
        uint32_t size = uint32_t(decoded.size() * 4);
        ASSERT_EQ(back.convertInterleavedPCMBuffer(c.bytes.data(), uint32_t(c.bytes.size()), decoded.data(), &size), 0);
        for (size_t i = 0; i < c.samples.size(); ++i) {
            if (std::fabs(c.samples[i]) <= 1.0f && c.samples[i] != 1.0f) EXPECT_FLOAT_EQ(decoded[i], c.samples[i]);
        }
    }
}

TEST(PXAudioConverter, RateChangeKeepsTheFrequencyAndTheLength) {
    constexpr double inRate = 44100, outRate = 48000, frequency = 1000;
    constexpr uint32_t frames = 44100;
    std::vector<int16_t> input(frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        input[2 * i] = input[2 * i + 1] =
            static_cast<int16_t>(std::lround(16384 * std::sin(2 * std::numbers::pi * frequency * i / inRate)));

    PXAudioConverter converter(pcm(inRate, 2, 16, kSignedLE), float32(outRate, 2));
    ASSERT_TRUE(converter.hasConverter());
    std::vector<float> output;
    std::vector<float> block(4096 * 2);
    const auto take = [&](const void* in, uint32_t inBytes) {
        uint32_t size = uint32_t(block.size() * 4);
        ASSERT_EQ(converter.convertInterleavedPCMBuffer(in, inBytes, block.data(), &size), 0);
        output.insert(output.end(), block.begin(), block.begin() + size / 4);
    };
    // Input in uneven pieces, then a call without input ends the stream and gives out the tail.
    for (uint32_t frame = 0; frame < frames; frame += 3000)
        take(input.data() + 2 * frame, std::min<uint32_t>(3000, frames - frame) * 4);
    for (size_t before = 0; before != output.size() || before == 0;) {
        before = output.size();
        take(nullptr, 0);
        if (before == output.size()) break;
    }

    const size_t outFrames = output.size() / 2;
    EXPECT_NEAR(double(outFrames), frames * outRate / inRate, 2.0);
    // Rising zero crossings over the middle half second.
    int crossings = 0;
    for (size_t i = size_t(outRate / 4); i < size_t(outRate * 3 / 4); ++i)
        if (output[2 * (i - 1)] < 0 && output[2 * i] >= 0) ++crossings;
    EXPECT_NEAR(crossings, frequency / 2, 1);
    float peak = 0;
    for (size_t i = 1000; i + 1000 < outFrames; ++i) peak = std::max(peak, std::fabs(output[2 * i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(PXAudioConverter, EveryCallAnswersParameterErrorWithoutAConverter) {
    AudioStreamBasicDescription mp3;
    mp3.sampleRate = 44100;
    mp3.formatID = fourCC(".mp3");
    mp3.channelsPerFrame = 2;
    mp3.framesPerPacket = 1152;
    PXAudioConverter converter(mp3, float32(44100, 2));
    EXPECT_FALSE(converter.hasConverter());
    float out[4];
    uint32_t size = sizeof out;
    uint32_t value = 127;
    uint32_t packets = 1;
    AudioBufferList list{{{2, sizeof out, out}}};
    EXPECT_EQ(converter.convertInterleavedPCMBuffer(out, sizeof out, out, &size), kParamErr);
    EXPECT_EQ(converter.fillComplexBuffer(PXAudioConverter::PCM_ACInputProc, nullptr, &packets, &list, nullptr), kParamErr);
    EXPECT_EQ(converter.provideComplexInputForAudioBufferList(&list, PXAudioConverter::PCM_ACInputProc, nullptr), kParamErr);
    EXPECT_EQ(converter.setProperty(converter::kSampleRateConverterQuality, 4, &value), kParamErr);
    EXPECT_EQ(converter.getProperty(converter::kSampleRateConverterQuality, &size, &value), kParamErr);
    EXPECT_EQ(converter.prepareChannelsForPXRAMPlayer(), kParamErr);
    EXPECT_EQ(converter.disposeConverter(), kParamErr);

    PXAudioConverter working(float32(44100, 2), float32(44100, 2));
    EXPECT_EQ(working.disposeConverter(), 0);
    EXPECT_EQ(working.disposeConverter(), kParamErr);
}

TEST(PXAudioConverter, PropertiesAnswerWhatWasSetAndRefuseWrongSizes) {
    const auto source = pcm(44100, 2, 16, kSignedLE);
    PXAudioConverter converter(source, float32(48000, 2));
    const uint32_t quality = converter::kQualityMax, complexity = converter::kComplexityMastering;
    EXPECT_EQ(converter.setProperty(converter::kSampleRateConverterQuality, 4, &quality), 0);
    EXPECT_EQ(converter.setProperty(converter::kSampleRateConverterComplexity, 4, &complexity), 0);
    EXPECT_EQ(converter.setProperty(converter::kSampleRateConverterQuality, 2, &quality), converter::kBadPropertySize);
    EXPECT_EQ(converter.setProperty(fourCC("zzzz"), 4, &quality), converter::kPropertyNotSupported);
    const int32_t threeChannels[3] = {0, 1, 1};
    EXPECT_EQ(converter.setProperty(converter::kChannelMap, sizeof threeChannels, threeChannels), converter::kBadPropertySize);

    uint32_t value = 0, size = 4;
    EXPECT_EQ(converter.getProperty(converter::kSampleRateConverterComplexity, &size, &value), 0);
    EXPECT_EQ(value, converter::kComplexityMastering);
    AudioStreamBasicDescription answered;
    size = sizeof answered;
    EXPECT_EQ(converter.getProperty(converter::kCurrentInputStreamDescription, &size, &answered), 0);
    EXPECT_EQ(std::memcmp(&answered, &source, sizeof source), 0);
    size = 8;
    EXPECT_EQ(converter.getProperty(converter::kCurrentInputStreamDescription, &size, &answered), converter::kBadPropertySize);
}

TEST(PXAudioConverter, MonoSourceFeedsBothSidesOnlyWhenPrepared) {
    // A stereo source is left alone.
    PXAudioConverter stereo(float32(44100, 2), float32(44100, 2));
    EXPECT_EQ(stereo.prepareChannelsForPXRAMPlayer(), 0);
    uint32_t size = 64;
    int32_t map[16];
    EXPECT_EQ(stereo.getProperty(converter::kChannelMap, &size, map), 0);
    EXPECT_EQ(size, 0u);

    PXAudioConverter mono(float32(44100, 1), float32(44100, 2));
    ASSERT_EQ(mono.prepareChannelsForPXRAMPlayer(), 0);
    size = sizeof map;
    ASSERT_EQ(mono.getProperty(converter::kChannelMap, &size, map), 0);
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 0);
    const float in[3] = {0.25f, -0.5f, 0.75f};
    float out[6] = {};
    size = sizeof out;
    ASSERT_EQ(mono.convertInterleavedPCMBuffer(in, sizeof in, out, &size), 0);
    EXPECT_EQ(size, sizeof out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], in[i]);
        EXPECT_FLOAT_EQ(out[2 * i + 1], in[i]);
    }
}

TEST(PXAudioConverter, InputCallbackErrorsReachTheCallerWithWhatWasMade) {
    struct Feed {
        std::vector<float> samples = std::vector<float>(100, 0.5f);
        int calls = 0;
        uint32_t claim = 0;  // packets to claim beyond what is handed over
    };
    const AudioConverterComplexInputDataProc proc = [](PXAudioConverter*, uint32_t* packets, AudioBufferList* data,
                                                       AudioStreamPacketDescription**, void* user) -> OSStatus {
        auto* feed = static_cast<Feed*>(user);
        if (feed->calls++ > 0) {
            *packets = 0;
            return -36;
        }
        data->buffers[0].data = feed->samples.data();
        data->buffers[0].dataByteSize = uint32_t(feed->samples.size() * 4);
        *packets = uint32_t(feed->samples.size()) + feed->claim;
        return 0;
    };
    PXAudioConverter converter(float32(44100, 1), float32(44100, 1));
    std::vector<float> out(400);
    Feed feed;
    uint32_t packets = 400;
    AudioBufferList list{{{1, 1600, out.data()}}};
    EXPECT_EQ(converter.fillComplexBuffer(proc, &feed, &packets, &list, nullptr), -36);
    EXPECT_EQ(packets, 100u);
    EXPECT_EQ(list.buffers[0].dataByteSize, 400u);
    EXPECT_FLOAT_EQ(out[99], 0.5f);

    // A callback that claims more packets than it hands over is refused, nothing is read past its bytes.
    PXAudioConverter second(float32(44100, 1), float32(44100, 1));
    Feed liar;
    liar.claim = 1000;
    packets = 400;
    list.buffers[0].dataByteSize = 1600;
    EXPECT_EQ(second.fillComplexBuffer(proc, &liar, &packets, &list, nullptr), converter::kInvalidInputSize);
    EXPECT_EQ(packets, 0u);
}

TEST(ScheduledAudioFileRegion, RecordsStartAtTheirSampleTime) {
    const AudioTimeStamp prime = createAudioFilePrimeTimeStamp();
    EXPECT_EQ(prime.sampleTime, -1.0);
    EXPECT_EQ(prime.flags, 1u);
    EXPECT_EQ(prime.hostTime, 0u);

    const auto region = createScheduledAudioFileRegion(nullptr, 4410, 0xFFFFFFFFu, 3, 512.0);
    EXPECT_EQ(region.timeStamp.sampleTime, 512.0);
    EXPECT_EQ(region.timeStamp.flags, kAudioTimeStampSampleTimeValid);
    EXPECT_EQ(region.timeStamp.rateScalar, 0.0);
    EXPECT_EQ(region.completionProc, nullptr);
    EXPECT_EQ(region.startFrame, 4410);
    EXPECT_EQ(region.framesToPlay, 0xFFFFFFFFu);
    EXPECT_EQ(region.loopCount, 3u);
}

TEST(PXAudioHardware, DefaultOutputIsADeviceTheHubLists) {
    const uint32_t id = PXAudioHardware::defaultOutputDevice();
    ASSERT_NE(id, 0u);
    bool listed = false;
    for (const auto& device : tl::OutputHub::shared().outputDevices()) listed = listed || device.id == id;
    EXPECT_TRUE(listed);
}
