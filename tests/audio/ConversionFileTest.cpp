// Converting one file and a list of files: round trips per target read back with the program's
// reader, the channel rule of the stream, dither, metadata carried over, every refusal, stops,
// and the output path never receiving anything but a complete new file.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "AudioFileFixtures.h"
#include "support/PausedChild.h"
#include "support/TestSupport.h"
#include "audio/conversion/FileConversion.h"
#include "foundation/RenderJobs.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using namespace AudioConversion;
using test::TempFolder;
using test::namesIn;

Options optionsFor(Target target, std::optional<int> depth = {}, std::optional<double> rate = {}) {
    Options o;
    o.target = target;
    o.bitDepth = depth;
    o.sampleRate = rate;
    return o;
}

fs::path floatSource(const TempFolder& folder, const std::string& name, const AudioFormat& format, uint32_t frames,
                     double frequency = 441) {
    const fs::path path = folder / name;
    test::writeAudio(path, test::pcmSettings(format.sampleRate, format.channelCount, 32, true),
                     test::tone(format, frames, frequency));
    return path;
}

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return "";
}

TEST(ConversionFile, RoundTripsEveryTarget) {
    TempFolder folder;
    const AudioFormat format = AudioFormat::stereo(44100);
    const uint32_t frames = 44100;  // two blocks of the stream
    const fs::path source = floatSource(folder, "tone.wav", format, frames);
    const AudioBuffer original = test::readWhole(source);

    struct Case {
        const char* output;
        Options options;
        const char* formatID;
        uint32_t bits;
        bool isFloat;
        const char* summary;
        float tolerance;  // largest sample difference, for the lossless targets
    };
    const Case cases[] = {
        {"a.wav", optionsFor(Target::wav, 24), "lpcm", 24, false, "WAV 24-bit 44.1 kHz stereo", 1e-6f},
        {"b.wav", optionsFor(Target::wav), "lpcm", 32, true, "WAV 32-bit float 44.1 kHz stereo", 0},
        {"c.aif", optionsFor(Target::aiff, 16), "lpcm", 16, false, "AIFF 16-bit 44.1 kHz stereo", 2.5f / 32768},
        {"d.caf", optionsFor(Target::caf, 8), "lpcm", 8, false, "CAF 8-bit 44.1 kHz stereo", 2.5f / 128},
        {"e.flac", optionsFor(Target::flac), "flac", 24, false, "FLAC 24-bit 44.1 kHz stereo", 1e-6f},
        {"f.flac", optionsFor(Target::flac, 16), "flac", 16, false, "FLAC 16-bit 44.1 kHz stereo", 2.5f / 32768},
        {"g.m4a", optionsFor(Target::alac, 16), "alac", 16, false, "Apple Lossless 16-bit 44.1 kHz stereo", 2.5f / 32768},
        {"h.m4a", optionsFor(Target::aac), "aac ", 0, false, "AAC VBR 44.1 kHz stereo", -1},
        {"i.mp3", optionsFor(Target::mp3), ".mp3", 0, false, "MP3 VBR V2 44.1 kHz stereo", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const fs::path output = folder / c.output;
        std::vector<double> reports;
        const Outcome outcome = convert(source, output, c.options, [&](double f) { reports.push_back(f); });
        EXPECT_EQ(outcome.source, source);
        EXPECT_EQ(outcome.output, output);
        EXPECT_EQ(outcome.frames, frames);
        EXPECT_DOUBLE_EQ(outcome.seconds, 1.0);
        EXPECT_EQ(outcome.format, c.summary);
        ASSERT_FALSE(reports.empty());
        EXPECT_DOUBLE_EQ(reports.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

        const auto file = AudioFile::open(output);
        EXPECT_EQ(file->fileFormat().formatID, c.formatID);
        EXPECT_EQ(file->fileFormat().sampleRate, 44100);
        EXPECT_EQ(file->fileFormat().channelCount, 2u);
        if (c.tolerance >= 0) {
            EXPECT_EQ(file->fileFormat().bitsPerChannel, c.bits);
            EXPECT_EQ(file->fileFormat().isFloat, c.isFloat);
            EXPECT_EQ(file->length(), frames);
            const AudioBuffer back = test::readWhole(output);
            EXPECT_LE(test::maxDifference(original, 0, back, 0, frames), c.tolerance);
        } else {
            // Lossy: the length within a frame of the codec, the tone's pitch on both channels.
            EXPECT_NEAR(double(file->length()), double(frames), 1152);
            const AudioBuffer back = test::readWhole(output);
            EXPECT_NEAR(test::zeroCrossingFrequency(back.channel(0), back.frameLength(), 44100), 441, 2);
            EXPECT_NEAR(test::zeroCrossingFrequency(back.channel(1), back.frameLength(), 44100), 882, 4);
        }
    }
    EXPECT_EQ(test::maxDifference(original, 0, test::readWhole(source), 0, frames), 0);  // the source is untouched
    for (const auto& name : namesIn(folder.path())) EXPECT_EQ(name.rfind(".converting-", 0), std::string::npos) << name;
}

TEST(ConversionFile, ChangesRateAndKeepsPitch) {
    TempFolder folder;
    const fs::path source = floatSource(folder, "tone.wav", AudioFormat::stereo(96000), 96000, 1000);
    const Outcome outcome = convert(source, folder / "out.wav", optionsFor(Target::wav, 24, 48000));
    EXPECT_NEAR(double(outcome.frames), 48000, 2);
    EXPECT_NEAR(outcome.seconds, 1.0, 1e-4);
    EXPECT_EQ(outcome.format, "WAV 24-bit 48 kHz stereo");
    const AudioBuffer back = test::readWhole(folder / "out.wav");
    EXPECT_EQ(back.sampleRate(), 48000);
    EXPECT_EQ(int64_t(back.frameLength()), outcome.frames);
    EXPECT_NEAR(test::zeroCrossingFrequency(back.channel(0), back.frameLength(), 48000), 1000, 1);
    EXPECT_NEAR(test::zeroCrossingFrequency(back.channel(1), back.frameLength(), 48000), 2000, 2);
}

TEST(ConversionFile, BringsChannelsToTheOutputCount) {
    TempFolder folder;
    const uint32_t frames = 40000;
    const fs::path stereo = floatSource(folder, "stereo.wav", AudioFormat::stereo(44100), frames);
    const fs::path six = floatSource(folder, "six.wav", {44100, 6}, frames);
    const fs::path mono = floatSource(folder, "mono.wav", AudioFormat::mono(44100), frames);
    const auto withChannels = [](int channels) {
        Options o = optionsFor(Target::wav, 32);
        o.channels = channels;
        return o;
    };
    const AudioBuffer s = test::readWhole(stereo);
    const AudioBuffer m = test::readWhole(mono);

    convert(stereo, folder / "stereo-mono.wav", withChannels(1));
    convert(six, folder / "six-mono.wav", withChannels(1));
    convert(mono, folder / "mono-stereo.wav", withChannels(2));
    convert(six, folder / "six-stereo.wav", withChannels(2));

    for (const char* name : {"stereo-mono.wav", "six-mono.wav"}) {
        SCOPED_TRACE(name);
        const AudioBuffer back = test::readWhole(folder / name);
        ASSERT_EQ(back.channelCount(), 1u);
        float worst = 0;  // the mean of the first two channels only
        for (uint32_t i = 0; i < frames; ++i)
            worst = std::max(worst, std::fabs(back.channel(0)[i] - 0.5f * (s.channel(0)[i] + s.channel(1)[i])));
        EXPECT_LE(worst, 1e-6f);
    }
    const AudioBuffer up = test::readWhole(folder / "mono-stereo.wav");
    ASSERT_EQ(up.channelCount(), 2u);
    for (uint32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(up.channel(0)[i], m.channel(0)[i]);
        ASSERT_EQ(up.channel(1)[i], m.channel(0)[i]);
    }
    const AudioBuffer firstTwo = test::readWhole(folder / "six-stereo.wav");
    EXPECT_EQ(test::maxDifference(firstTwo, 0, s, 0, frames), 0);
}

TEST(ConversionFile, DithersOnlyLosslessTargetsAtSixteenBitsOrFewer) {
    TempFolder folder;
    const fs::path silence = folder / "silence.wav";
    AudioBuffer quiet(AudioFormat::stereo(44100), 20000);
    quiet.clear();
    quiet.setFrameLength(20000);
    test::writeAudio(silence, test::pcmSettings(44100, 2, 32, true), quiet);

    struct Case { const char* output; Options options; bool dithered; };
    Options off = optionsFor(Target::wav, 16);
    off.dither = false;
    const Case cases[] = {
        {"w16.wav", optionsFor(Target::wav, 16), true},
        {"w16-off.wav", off, false},
        {"w24.wav", optionsFor(Target::wav, 24), false},
        {"w32.wav", optionsFor(Target::wav, 32), false},
        {"f16.flac", optionsFor(Target::flac, 16), true},
        {"f24.flac", optionsFor(Target::flac, 24), false},
        {"a8.aif", optionsFor(Target::aiff, 8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        convert(silence, folder / c.output, c.options);
        EXPECT_EQ(test::readWhole(folder / c.output).peak() > 0, c.dithered);
    }
    // Samples that are not reduced get no noise: a 16-bit file copied at 16 bits stays exact.
    const fs::path sixteen = folder / "sixteen.wav";
    test::writeAudio(sixteen, test::pcmSettings(44100, 2, 16), test::tone(AudioFormat::stereo(44100), 20000));
    const AudioBuffer original = test::readWhole(sixteen);
    for (const char* name : {"copy.flac", "copy.aif", "copy.m4a"}) {
        SCOPED_TRACE(name);
        Options o = optionsFor(*targetFromName(fs::path(name).extension().string().substr(1)), 16);
        if (fs::path(name).extension() == ".m4a") o.target = Target::alac;
        convert(sixteen, folder / name, o);
        EXPECT_EQ(test::maxDifference(original, 0, test::readWhole(folder / name), 0, 20000), 0);
    }
    Options mono = optionsFor(Target::wav, 16);
    mono.channels = 1;  // a mix-down is reduced
    convert(silence, folder / "mono.wav", mono);
    EXPECT_GT(test::readWhole(folder / "mono.wav").peak(), 0);
}

TEST(ConversionFile, IntegerSourcesReachFlacSampleForSample) {
    TempFolder folder;
    const uint32_t frames = 2 * SourceStream::chunk + 1001;  // several blocks, the last one short
    std::mt19937 random(3);
    for (const uint32_t bits : {16u, 24u}) {
        SCOPED_TRACE(bits);
        // Noise on the source's grid, so that every bit of every sample matters.
        AudioBuffer noise(AudioFormat::stereo(44100), frames);
        const int32_t top = (1 << (bits - 1)) - 1;
        std::uniform_int_distribution<int32_t> step(-top - 1, top);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) noise.channel(c)[i] = std::ldexp(float(step(random)), 1 - int(bits));
        noise.setFrameLength(frames);
        const fs::path source = folder / ("noise" + std::to_string(bits) + ".wav");
        test::writeAudio(source, test::pcmSettings(44100, 2, bits), noise);

        const fs::path output = folder / ("noise" + std::to_string(bits) + ".flac");
        const Outcome outcome = convert(source, output, optionsFor(Target::flac));
        EXPECT_EQ(outcome.format, "FLAC " + std::to_string(bits) + "-bit 44.1 kHz stereo");
        EXPECT_EQ(AudioFile::open(output)->fileFormat().bitsPerChannel, bits);
        const AudioBuffer back = test::readWhole(output);
        ASSERT_EQ(back.frameLength(), frames);
        EXPECT_EQ(test::maxDifference(test::readWhole(source), 0, back, 0, frames), 0);
    }
}

TEST(ConversionFile, RefusesWhatItCannotDo) {
    TempFolder folder;
    const fs::path source = floatSource(folder, "Loop.wav", AudioFormat::stereo(44100), 1000);
    test::writeText(folder / "notes.wav", "not audio at all");
    const fs::path existing = folder / "out" / "Loop.wav";
    fs::create_directories(existing.parent_path());
    test::writeText(existing, "keep me");

    EXPECT_EQ(failureOf([&] { convert(folder / "gone.wav", folder / "x.wav", {}); }), "no such file: " + (folder / "gone.wav").string());
    EXPECT_EQ(failureOf([&] { convert(folder / "notes.wav", folder / "x.wav", {}); }).rfind("notes.wav cannot be read: ", 0), 0u);
    EXPECT_EQ(failureOf([&] { convert(source, existing, {}); }), "Loop.wav already exists");
    EXPECT_EQ(test::readText(existing), "keep me");
    const auto file = AudioFile::open(source);
    SourceStream stream(*file, 2);
    EXPECT_EQ(failureOf([&] { writeWithConverter(stream, folder / "x.mp3", {}, optionsFor(Target::mp3), {}, [] {}); }),
              "MP3 takes the other road");
    EXPECT_EQ(failureOf([&] { convert(source, folder / "x.m4a", optionsFor(Target::aac, {}, 37800)); })
                  .rfind("cannot write AAC at 37800 Hz, 16-bit, 2 ch: ", 0),
              0u);
    EXPECT_EQ(failureOf([&] { convert(source, folder / "x.wav", optionsFor(Target::wav, {}, 5e6)); }).rfind("cannot convert to WAV", 0), 0u);
    // The output's folder is made even when the conversion then fails.
    EXPECT_FALSE(failureOf([&] { convert(folder / "gone.wav", folder / "new" / "x.wav", {}); }).empty());
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"Loop.wav", "notes.wav", "out"}));
}

TEST(ConversionFile, NeverReplacesAFileThatAppearsDuringTheConversion) {
    TempFolder folder;
    const fs::path source = floatSource(folder, "tone.wav", AudioFormat::stereo(44100), 5000);
    const fs::path output = folder / "tone.flac";
    setBeforeMoveHookForTesting([](const fs::path& target) { test::writeText(target, "someone else's"); });
    EXPECT_EQ(failureOf([&] { convert(source, output, optionsFor(Target::flac)); }), "tone.flac already exists");
    setBeforeMoveHookForTesting({});
    EXPECT_EQ(test::readText(output), "someone else's");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"tone.flac", "tone.wav"}));
}

TEST(ConversionFile, AStopLeavesNothingBehind) {
    TempFolder folder;
    const fs::path source = floatSource(folder, "tone.wav", AudioFormat::stereo(44100), 100000);
    for (Target target : {Target::wav, Target::mp3}) {
        SCOPED_TRACE(rawValue(target));
        int checks = 0;
        const auto stopOnSecond = [&] {
            if (++checks == 2) throw Failure("cancelled");
        };
        EXPECT_EQ(failureOf([&] { convert(source, folder / ("out." + rawValue(target)), optionsFor(target), {}, stopOnSecond); }),
                  "cancelled");
        EXPECT_EQ(checks, 2);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"tone.wav"});
    }
    // Through the render-job table: a stopping "convert" job stops every conversion.
    RenderJob job("convert");
    RenderJobs::stop("convert");
    try {
        convert(source, folder / "out.wav", {});
        ADD_FAILURE() << "not stopped";
    } catch (const RenderCancelled& stop) {
        EXPECT_STREQ(stop.what(), "the convert was stopped");
    }
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"tone.wav"});
}

TEST(ConversionFile, AnEmptySourceGivesAnEmptyFile) {
    TempFolder folder;
    const fs::path source = folder / "empty.wav";
    AudioBuffer none(AudioFormat::stereo(44100), 1);
    none.setFrameLength(0);
    test::writeAudio(source, test::pcmSettings(44100, 2, 16), none);
    for (const char* name : {"out.wav", "out.flac", "out.mp3"}) {
        SCOPED_TRACE(name);
        std::vector<double> reports;
        const Options options = optionsFor(*targetFromName(fs::path(name).extension().string().substr(1)));
        const Outcome outcome = convert(source, folder / name, options, [&](double f) { reports.push_back(f); });
        EXPECT_EQ(outcome.frames, 0);
        EXPECT_EQ(outcome.seconds, 0);
        EXPECT_EQ(reports, std::vector<double>{1.0});
        EXPECT_TRUE(fs::exists(folder / name));
    }
}

TEST(ConversionFile, AReadErrorMidwayEndsTheConversion) {
    TempFolder folder;
    const fs::path source = folder / "cut.flac";
    test::writeAudio(source, {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}},
                     test::tone(AudioFormat::stereo(44100), 100000));
    fs::resize_file(source, fs::file_size(source) / 2);  // the stream header still claims every frame
    try {
        convert(source, folder / "out.wav", {});
        ADD_FAILURE() << "no error";
    } catch (const Failure& failure) {
        ADD_FAILURE() << "a read error is passed on as it is, not as " << failure.what();
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("cut.flac"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"cut.flac"});
}

TEST(ConversionFile, CarriesTheProgramsMetadataBetweenPCMContainersOnly) {
    TempFolder folder;
    const fs::path source = floatSource(folder, "loop.wav", AudioFormat::stereo(44100), 1000);
    const fs::path bare = floatSource(folder, "bare.wav", AudioFormat::stereo(44100), 1000);
    std::vector<std::pair<fs::path, std::map<std::string, std::string>>> written;
    setMetadataCarrier({[&](const fs::path& file) {
                            if (file == bare) return std::map<std::string, std::string>{};
                            return std::map<std::string, std::string>{{"category", "Drums"}};
                        },
                        [&](const fs::path& file, const std::map<std::string, std::string>& fields) {
                            EXPECT_TRUE(fs::exists(file));  // written into the finished file
                            written.emplace_back(file, fields);
                        }});
    convert(source, folder / "loop.aif", optionsFor(Target::aiff, {}, 48000));
    convert(source, folder / "loop.caf", optionsFor(Target::caf));
    convert(source, folder / "loop.flac", optionsFor(Target::flac));
    convert(bare, folder / "bare.aif", optionsFor(Target::aiff));
    setMetadataCarrier({[](const fs::path&) -> std::map<std::string, std::string> { throw Error("broken chunk"); }, {}});
    EXPECT_NO_THROW(convert(source, folder / "loop2.wav", optionsFor(Target::wav)));
    setMetadataCarrier({});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, folder / "loop.aif");
    EXPECT_EQ(written[0].second.at("category"), "Drums");
}

TEST(ConversionFile, AListGoesOnAfterAFailureAndStopsAsAWhole) {
    TempFolder folder;
    const fs::path a = floatSource(folder, "a.wav", AudioFormat::stereo(44100), 50000);
    const fs::path c = floatSource(folder, "c.wav", AudioFormat::stereo(44100), 50000);
    const fs::path missing = folder / "b.wav";
    fs::create_directory(folder / "out");
    const auto destination = [&](const fs::path& s) { return folder / "out" / (s.stem().string() + ".flac"); };

    ListResult result = convertAll({a, missing, c}, optionsFor(Target::flac), destination);
    EXPECT_EQ(result.outcomes.size(), 2u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].first, missing);
    EXPECT_EQ(result.failures[0].second, "no such file: " + missing.string());
    EXPECT_FALSE(result.cancelled);

    fs::remove_all(folder / "out");
    fs::create_directory(folder / "out");
    const fs::path b = floatSource(folder, "b.wav", AudioFormat::stereo(44100), 50000);
    RenderJob job("convert");
    std::vector<size_t> indices;
    result = convertAll({a, b, c}, optionsFor(Target::flac), destination, [&](size_t index, size_t count, double) {
        EXPECT_EQ(count, 3u);
        indices.push_back(index);
        if (index == 1) RenderJobs::stop("convert");
    });
    EXPECT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(indices.back(), 1u);
    EXPECT_EQ(namesIn(folder / "out"), std::vector<std::string>{"a.flac"});
}

// A conversion killed half way leaves its hidden folder with part of the file; the next
// conversion into that folder removes it, but not the folder of one still running elsewhere.
TEST(ConversionFile, AKilledConversionsFolderGoesAtTheNextConversionThere) {
    TempFolder folder;
    const fs::path source = floatSource(folder, "tone.wav", AudioFormat::stereo(44100), 4 * 44100);
    fs::create_directory(folder / "out");
    auto stopHalfWay = [&](const std::string& name) {
        return [&, name](const test::PausedChild::Pause& pause) {
            convert(source, folder / "out" / name, optionsFor(Target::flac, 16), [&](double fraction) {
                if (fraction >= 0.5) pause();
            });
        };
    };
    auto converting = [&] {
        std::vector<std::string> names;
        for (const auto& name : namesIn(folder / "out"))
            if (name.rfind(".converting-", 0) == 0) names.push_back(name);
        return names;
    };
    test::PausedChild running(stopHalfWay("running.flac"));
    const std::vector<std::string> live = converting();
    ASSERT_EQ(live.size(), 1u);
    test::PausedChild(stopHalfWay("killed.flac")).kill();
    ASSERT_EQ(converting().size(), 2u);

    convert(source, folder / "out" / "next.flac", optionsFor(Target::flac, 16));
    EXPECT_EQ(converting(), live);
    EXPECT_EQ(namesIn(folder / "out"), (std::vector<std::string>{live.front(), "next.flac"}));
}

}  // namespace
}  // namespace tl
