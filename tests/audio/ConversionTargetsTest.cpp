// The conversion request model: target names, the JSON form of a request, the rules that turn a
// request and a source into the written format, and the one-line summary.
#include <gtest/gtest.h>

#include "audio/conversion/AudioConversion.h"

namespace tl {
namespace {

using namespace AudioConversion;
using nlohmann::json;

TEST(ConversionTargets, NamesPeopleAndAgentsUse) {
    struct Case { const char* name; std::optional<Target> target; };
    const Case cases[] = {
        {" WAVE ", Target::wav},     {"\tAIF", Target::aiff},       {"aifc", Target::aiff},
        {"Apple Lossless", Target::alac}, {"lossless", Target::alac}, {"m4a-alac", Target::alac},
        {"m4a", Target::aac},        {"mp4", Target::aac},          {"M4A-AAC", Target::aac},
        {"caf", Target::caf},        {"FLAC", Target::flac},        {"mp3", Target::mp3},
        {"ogg", std::nullopt},       {"", std::nullopt},            {"wav\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(targetFromName(c.name), c.target);
    }
    EXPECT_EQ(targetFromRawValue("aiff"), Target::aiff);
    EXPECT_EQ(targetFromRawValue("aif"), std::nullopt);   // raw values are exact
    EXPECT_EQ(targetFromRawValue("WAV"), std::nullopt);
    EXPECT_EQ(bitRateModeFromRawValue("cbr"), BitRateMode::constant);
    EXPECT_EQ(bitRateModeFromRawValue("CBR"), std::nullopt);
    std::vector<std::string> raw;
    for (Target t : allTargets) raw.push_back(rawValue(t));
    EXPECT_EQ(raw, (std::vector<std::string>{"wav", "aiff", "caf", "flac", "alac", "aac", "mp3"}));
}

TEST(ConversionTargets, RequestsKeepTheirJsonForm) {
    Options flac;
    flac.target = Target::flac;
    const json encoded = flac;
    EXPECT_EQ(encoded, json::parse(R"({"target":"flac","bitRateMode":"vbr","bitRateKbps":256,"vbrQuality":2,"dither":true})"));
    EXPECT_EQ(encoded.get<Options>(), flac);

    json withNullRate = encoded;
    withNullRate["sampleRate"] = nullptr;
    EXPECT_EQ(withNullRate.get<Options>().sampleRate, std::nullopt);

    Options full = flac;
    full.sampleRate = 44100;
    full.bitDepth = 24;
    full.channels = 1;
    full.bitRateKbps = 500;  // kept as set, clamped only where used
    EXPECT_EQ(json(full).get<Options>(), full);
    EXPECT_NE(full, flac);

    struct Broken { const char* name; std::function<void(json&)> change; };
    const Broken broken[] = {
        {"no dither", [](json& j) { j.erase("dither"); }},
        {"no target", [](json& j) { j.erase("target"); }},
        {"unknown target", [](json& j) { j["target"] = "ogg"; }},
        {"mode in capitals", [](json& j) { j["bitRateMode"] = "CBR"; }},
        {"rate as text", [](json& j) { j["bitRateKbps"] = "256"; }},
        {"depth as text", [](json& j) { j["bitDepth"] = "24"; }},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        json changed = encoded;
        b.change(changed);
        EXPECT_THROW(changed.get<Options>(), Error);
    }
}

AudioFileFormat pcm(double rate, uint32_t channels, uint32_t bits, bool isFloat = false) {
    AudioFileFormat f;
    f.container = "WAVE";
    f.formatID = "lpcm";
    f.sampleRate = rate;
    f.channelCount = channels;
    f.bitsPerChannel = bits;
    f.isFloat = isFloat;
    return f;
}

AudioFileFormat compressed(const char* id, double rate, uint32_t channels) {
    AudioFileFormat f = pcm(rate, channels, 0);
    f.formatID = id;
    return f;
}

TEST(ConversionTargets, ResolutionRules) {
    struct Case {
        const char* name;
        AudioFileFormat source;
        Target target;
        std::optional<double> rate;
        std::optional<int> depth;
        std::optional<int> channels;
        int bits;
        bool isFloat;
        int writtenChannels;
        double writtenRate;
    };
    const auto p16 = pcm(44100, 2, 16);
    const auto f32 = pcm(44100, 2, 32, true);
    const auto six = pcm(48000, 6, 24);
    const auto mp3 = compressed(".mp3", 44100, 2);
    const Case cases[] = {
        {"16-bit WAV stays 16-bit", p16, Target::wav, {}, {}, {}, 16, false, 2, 44100},
        {"float to WAV stays float", f32, Target::wav, {}, {}, {}, 32, true, 2, 44100},
        {"float to CAF stays float", f32, Target::caf, {}, {}, {}, 32, true, 2, 44100},
        {"float to AIFF becomes 24-bit", f32, Target::aiff, {}, {}, {}, 24, false, 2, 44100},
        {"float to FLAC becomes 24-bit", f32, Target::flac, {}, {}, {}, 24, false, 2, 44100},
        {"compressed source to WAV is 24-bit", mp3, Target::wav, {}, {}, {}, 24, false, 2, 44100},
        {"depth 20 to WAV", p16, Target::wav, {}, 20, {}, 24, false, 2, 44100},
        {"depth 20 to AIFF", p16, Target::aiff, {}, 20, {}, 24, false, 2, 44100},
        {"depth 20 to CAF", p16, Target::caf, {}, 20, {}, 24, false, 2, 44100},
        {"depth 20 to FLAC", p16, Target::flac, {}, 20, {}, 16, false, 2, 44100},
        {"depth 20 to ALAC", p16, Target::alac, {}, 20, {}, 16, false, 2, 44100},
        {"depth 12 to WAV", p16, Target::wav, {}, 12, {}, 24, false, 2, 44100},
        {"depth 12 to FLAC", p16, Target::flac, {}, 12, {}, 16, false, 2, 44100},
        {"depth 32 to AIFF", p16, Target::aiff, {}, 32, {}, 24, false, 2, 44100},
        {"depth 8 to AIFF", p16, Target::aiff, {}, 8, {}, 8, false, 2, 44100},
        {"depth 32 to WAV is float", p16, Target::wav, {}, 32, {}, 32, true, 2, 44100},
        {"AAC is 16-bit", f32, Target::aac, {}, 24, {}, 16, false, 2, 44100},
        {"96 kHz to AAC", p16, Target::aac, 96000, {}, {}, 16, false, 2, 48000},
        {"96 kHz to MP3", p16, Target::mp3, 96000, {}, {}, 16, false, 2, 48000},
        {"96 kHz to FLAC", p16, Target::flac, 96000, {}, {}, 16, false, 2, 96000},
        {"384 kHz to FLAC", p16, Target::flac, 384000, {}, {}, 16, false, 2, 192000},
        {"384 kHz to ALAC", p16, Target::alac, 384000, {}, {}, 16, false, 2, 384000},
        {"384 kHz to WAV", p16, Target::wav, 384000, {}, {}, 16, false, 2, 384000},
        {"4 kHz to AAC", p16, Target::aac, 4000, {}, {}, 16, false, 2, 8000},
        {"4 kHz to MP3", p16, Target::mp3, 4000, {}, {}, 16, false, 2, 4000},
        {"6 channels to AAC", six, Target::aac, {}, {}, {}, 16, false, 2, 48000},
        {"6 channels to MP3", six, Target::mp3, {}, {}, {}, 16, false, 2, 48000},
        {"6 channels to WAV", six, Target::wav, {}, {}, {}, 24, false, 6, 48000},
        {"mono request to MP3", six, Target::mp3, {}, {}, 1, 16, false, 1, 48000},
        {"0 channels to WAV", p16, Target::wav, {}, {}, 0, 16, false, 1, 44100},
        {"0 channels to MP3", p16, Target::mp3, {}, {}, 0, 16, false, 1, 44100},
        {"0 channels to FLAC", p16, Target::flac, {}, {}, 0, 16, false, 1, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.target = c.target;
        options.sampleRate = c.rate;
        options.bitDepth = c.depth;
        options.channels = c.channels;
        const ResolvedFormat r = resolvedFormat(options, c.source);
        EXPECT_EQ(r.bitDepth, c.bits);
        EXPECT_EQ(r.isFloat, c.isFloat);
        EXPECT_EQ(r.channels, c.writtenChannels);
        EXPECT_EQ(r.sampleRate, c.writtenRate);
    }
}

TEST(ConversionTargets, Summaries) {
    const auto summary = [](Target target, int bits, int channels, bool isFloat, double rate,
                            BitRateMode mode = BitRateMode::variable, int kbps = 256, int quality = 2) {
        Options o;
        o.target = target;
        o.bitRateMode = mode;
        o.bitRateKbps = kbps;
        o.vbrQuality = quality;
        return formatSummary(bits, channels, isFloat, o, rate);
    };
    EXPECT_EQ(summary(Target::wav, 24, 2, false, 48000), "WAV 24-bit 48 kHz stereo");
    EXPECT_EQ(summary(Target::caf, 32, 1, true, 96000), "CAF 32-bit float 96 kHz mono");
    EXPECT_EQ(summary(Target::flac, 16, 6, false, 44100), "FLAC 16-bit 44.1 kHz 6 channels");
    EXPECT_EQ(summary(Target::alac, 16, 2, false, 22050), "Apple Lossless 16-bit 22.1 kHz stereo");
    EXPECT_EQ(summary(Target::aiff, 8, 1, false, 11025), "AIFF 8-bit 11.0 kHz mono");
    EXPECT_EQ(summary(Target::mp3, 16, 2, false, 44100), "MP3 VBR V2 44.1 kHz stereo");
    EXPECT_EQ(summary(Target::mp3, 16, 2, false, 44100, BitRateMode::variable, 256, 12), "MP3 VBR V9 44.1 kHz stereo");
    EXPECT_EQ(summary(Target::mp3, 16, 2, false, 48000, BitRateMode::constant, 16), "MP3 CBR 32 kbps 48 kHz stereo");
    EXPECT_EQ(summary(Target::mp3, 16, 2, false, 48000, BitRateMode::constant, 500), "MP3 CBR 320 kbps 48 kHz stereo");
    EXPECT_EQ(summary(Target::mp3, 16, 2, false, 48000, BitRateMode::average, 192), "MP3 ABR 192 kbps 48 kHz stereo");
    EXPECT_EQ(summary(Target::aac, 16, 2, false, 48000, BitRateMode::constant), "AAC CBR 256 kbps 48 kHz stereo");
    EXPECT_EQ(summary(Target::aac, 16, 1, false, 8000), "AAC VBR 8 kHz mono");
}

}  // namespace
}  // namespace tl
