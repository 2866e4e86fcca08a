// The batch Convert command's names, texts, grouping and loop.
#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "audio/conversion/AudioFormatOperations.h"
#include "audio/conversion/ProcessOutputFolder.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using namespace AudioFormatOperations;
using AudioConversion::Target;
using test::TempFolder;

Options wavAt(std::optional<double> rate) {
    Options o;
    o.target = Target::wav;
    o.sampleRate = rate;
    return o;
}

TEST(ConversionBatch, RateTagsAndTargetNames) {
    struct Case { double rate; const char* tag; };
    const Case cases[] = {{44100, "_44.1k"}, {48000, "_48k"}, {22050, "_22.05k"}, {88200, "_88.2k"},
                          {11025, "_11.025k"}, {8000, "_8k"}, {192000, "_192k"}, {44100.5, "_44.1k"}};
    for (const auto& c : cases) EXPECT_EQ(sampleRateTag(c.rate), c.tag) << c.rate;

    std::vector<std::string> rows;
    for (Target t : AudioConversion::allTargets) rows.push_back(displayName(t) + "|" + nameTag(t) + "|" + fileExtension(t));
    EXPECT_EQ(rows, (std::vector<std::string>{"WAV|WAV|wav", "AIFF|AIFF|aif", "CAF|CAF|caf", "FLAC|FLAC|flac",
                                              "Apple Lossless|ALAC|m4a", "AAC|AAC|m4a", "MP3|MP3|mp3"}));
    EXPECT_EQ(batchTitle(Target::alac), "Convert Apple Lossless\u2026");
    EXPECT_EQ(progressText(batchTitle(Target::wav), 2, 10, "/x/kick.aif"), "Convert WAV\u2026 3 of 10: kick.aif");
    EXPECT_EQ(progressValue(2, 0.559), 255);
}

TEST(ConversionBatch, OutputNamesCountUpAndNeverOverwrite) {
    TempFolder folder;
    const fs::path source = folder / "loop.wav";
    test::writeText(source, "");
    Defaults::standard().setBool("processOutputUseSourceFolder", true);
    fs::path first = outputURL(source, wavAt(44100));
    EXPECT_EQ(first, folder / "loop_WAV_44.1k.wav");
    test::writeText(first, "");
    fs::path second = outputURL(source, wavAt(44100));
    EXPECT_EQ(second, folder / "loop_WAV_44.1k 2.wav");
    test::writeText(second, "");
    EXPECT_EQ(outputURL(source, wavAt(44100)), folder / "loop_WAV_44.1k 3.wav");

    Options alac, aac;
    alac.target = Target::alac;
    aac.target = Target::aac;
    EXPECT_EQ(outputURL(source, alac), folder / "loop_ALAC.m4a");
    EXPECT_EQ(outputURL(source, aac), folder / "loop_AAC.m4a");

    fs::create_directory(folder / "given");
    test::writeText(folder / "given" / "loop_MP3.mp3", "");
    Options mp3;
    mp3.target = Target::mp3;
    EXPECT_EQ(outputURL(source, mp3, folder / "given"), folder / "given" / "loop_MP3 2.mp3");

    // Without the source-folder setting the process output folder takes the copies.
    Defaults::standard().setBool("processOutputUseSourceFolder", false);
    EXPECT_EQ(outputURL(source, mp3), processOutputFolder() / "loop_MP3.mp3");
    EXPECT_EQ(processOutputFolder().filename(), "Tonalith Processed");
    Defaults::standard().setString("processOutputFolder", "file://" + (folder / "chosen").string());
    EXPECT_EQ(outputURL(source, mp3), folder / "chosen" / "loop_MP3.mp3");
}

TEST(ConversionBatch, TestHooksSendEveryCopyToTheProcessedFolder) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    TempFolder folder;
    Defaults::standard().setBool("processOutputUseSourceFolder", true);
    const fs::path output = outputURL(folder / "loop.wav", wavAt(48000), folder.path());
    EXPECT_EQ(output.filename(), "loop_WAV_48k.wav");
    EXPECT_EQ(output.parent_path().filename(), "Processed");
    EXPECT_NE(output.parent_path(), folder.path());
}

TEST(ConversionBatch, FailureAlertListsAtMostEight) {
    const auto failures = [](int count) {
        FailureList list;
        for (int i = 1; i <= count; ++i) list.emplace_back("/f/" + std::to_string(i) + ".wav", "no such file: x");
        return list;
    };
    EXPECT_FALSE(failureAlertText({}));
    const auto one = failureAlertText(failures(1));
    EXPECT_EQ(one->message, "One file could not be converted");
    EXPECT_EQ(one->informative, "1.wav: no such file: x");
    EXPECT_EQ(failureAlertText(failures(2))->message, "2 files could not be converted");
    const auto eight = failureAlertText(failures(8))->informative;
    EXPECT_EQ(std::count(eight.begin(), eight.end(), '\n'), 7);
    EXPECT_EQ(eight.find("\u2026"), std::string::npos);
    const auto nine = failureAlertText(failures(9));
    EXPECT_EQ(nine->message, "9 files could not be converted");
    EXPECT_EQ(std::count(nine->informative.begin(), nine->informative.end(), '\n'), 8);
    EXPECT_EQ(nine->informative.substr(nine->informative.size() - 4), "\n\u2026");
    EXPECT_EQ(nine->informative.find("9.wav"), std::string::npos);
}

TEST(ConversionBatch, SampleRateCommandKeepsPCMContainers) {
    const auto groups = sampleRateGroups({"/s/a.mp3", "/s/b.aif", "/s/c.flac", "/s/d.AIFF", "/s/e.caf", "/s/f.xyz", "/s/g.wav"});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, Target::wav);
    EXPECT_EQ(groups[0].second, (std::vector<fs::path>{"/s/a.mp3", "/s/c.flac", "/s/f.xyz", "/s/g.wav"}));
    EXPECT_EQ(groups[1].first, Target::aiff);
    EXPECT_EQ(groups[1].second, (std::vector<fs::path>{"/s/b.aif", "/s/d.AIFF"}));
    EXPECT_EQ(groups[2].first, Target::caf);
    const Options options = sampleRateOptions(Target::aiff, 48000, 16);
    EXPECT_EQ(nlohmann::json(options),
              nlohmann::json::parse(R"({"target":"aiff","sampleRate":48000.0,"bitDepth":16,"bitRateMode":"vbr",
                                        "bitRateKbps":256,"vbrQuality":2,"dither":true})"));
}

TEST(ConversionBatch, LoopListsFailuresAndStopsOnCancel) {
    TempFolder folder;
    Defaults::standard().setBool("processOutputUseSourceFolder", true);
    const AudioFormat format = AudioFormat::stereo(44100);
    std::vector<fs::path> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        files.push_back(folder / name);
        test::writeAudio(files.back(), test::pcmSettings(44100, 2, 16), test::tone(format, 70000));
    }
    test::writeText(folder / "bad.wav", "nothing");
    Options flac;
    flac.target = Target::flac;

    CancelFlag never;
    BatchResult result = runBatch({files[0], folder / "bad.wav", files[1]}, flac, never, {});
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_EQ(result.outcomes[0].output, folder / "a_FLAC.flac");
    EXPECT_EQ(result.outcomes[1].output, folder / "b_FLAC.flac");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].second.rfind("bad.wav cannot be read: ", 0), 0u);
    EXPECT_FALSE(result.cancelled);

    CancelFlag flag;
    std::vector<size_t> seen;
    result = runBatch(files, flac, flag, [&](size_t index, double) {
        seen.push_back(index);
        if (index == 1) flag.set();
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].output, folder / "a_FLAC 2.flac");
    EXPECT_EQ(seen.back(), 1u);
    EXPECT_FALSE(fs::exists(folder / "b_FLAC 2.flac"));
    EXPECT_FALSE(fs::exists(folder / "c_FLAC.flac"));
}

}  // namespace
}  // namespace tl
