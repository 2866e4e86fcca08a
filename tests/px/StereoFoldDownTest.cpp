#include "px/StereoFoldDown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "support/TestSupport.h"

namespace px {
namespace {

namespace fs = std::filesystem;

// A float WAV whose channel c holds values[c] in every one of its `frames` frames.
void writeConstantWav(const fs::path& path, const std::vector<float>& values, uint32_t frames = 1000) {
    const auto channels = static_cast<uint32_t>(values.size());
    tl::AudioBuffer buffer({44100, channels}, frames);
    for (uint32_t c = 0; c < channels; ++c) std::fill(buffer.channel(c), buffer.channel(c) + frames, values[c]);
    buffer.setFrameLength(frames);
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", 44100},
                                      {"AVNumberOfChannelsKey", channels}, {"AVLinearPCMBitDepthKey", 32},
                                      {"AVLinearPCMIsFloatKey", true}});
    writer.write(buffer);
    writer.finish();
}

size_t cacheEntries() {
    std::error_code ignored;
    if (!fs::exists(StereoFoldDown::cacheFolder(), ignored)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(StereoFoldDown::cacheFolder()), {}));
}

TEST(StereoFoldDown, FewerThanThreeChannelsOrUnreadableFilesPlayAsTheyAre) {
    tl::test::TempFolder folder;
    writeConstantWav(folder / "mono.wav", {0.5f});
    writeConstantWav(folder / "stereo.wav", {0.5f, 0.25f});
    tl::test::writeText(folder / "notes.wav", "not audio at all");
    for (const char* name : {"mono.wav", "stereo.wav", "notes.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StereoFoldDown::playableURL(folder / name), folder / name);
    }
    EXPECT_EQ(cacheEntries(), 0u);
}

TEST(StereoFoldDown, FoldsEvenChannelsLeftAndOddRightAtTheSideGain) {
    struct Case {
        const char* name;
        std::vector<float> channels;
        float left, right;
    };
    const float g3 = 1.0f / std::sqrt(2.0f), g6 = 1.0f / std::sqrt(3.0f);
    const Case cases[] = {
        {"three channels of 1.0 (no clipping)", {1, 1, 1}, 2 * g3, g3},
        {"six channels", {1, 2, 3, 4, 5, 6}, (1 + 3 + 5) * g6, (2 + 4 + 6) * g6},
        {"eight channels", {1, 1, 1, 1, 1, 1, 1, 1}, 4 * 0.5f, 4 * 0.5f},
    };
    tl::test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = folder / (std::to_string(c.channels.size()) + ".wav");
        writeConstantWav(source, c.channels);
        const fs::path folded = StereoFoldDown::playableURL(source);
        ASSERT_NE(folded, source);
        EXPECT_EQ(folded.parent_path(), StereoFoldDown::cacheFolder());
        auto file = tl::AudioFile::open(folded);
        EXPECT_EQ(file->fileFormat().container, "caff");
        EXPECT_EQ(file->fileFormat().channelCount, 2u);
        EXPECT_EQ(file->fileFormat().sampleRate, 44100);
        EXPECT_TRUE(file->fileFormat().isFloat);
        ASSERT_EQ(file->length(), 1000);
        tl::AudioBuffer samples(file->processingFormat(), 1000);
        file->read(samples);
        EXPECT_NEAR(samples.channel(0)[999], c.left, 1e-5);
        EXPECT_NEAR(samples.channel(1)[0], c.right, 1e-5);
    }
}

TEST(StereoFoldDown, TheCacheIsNamedByTheFullKeyAndFollowsModification) {
    tl::test::TempFolder folder;
    // Two long paths that end alike: a name cut from the end of the key would confuse them.
    const std::string deep(120, 'd');
    fs::create_directories(folder / ("a" + deep));
    fs::create_directories(folder / ("b" + deep));
    const fs::path first = folder / ("a" + deep) / "surround.wav";
    const fs::path second = folder / ("b" + deep) / "surround.wav";
    writeConstantWav(first, {1, 1, 1});
    writeConstantWav(second, {1, 1, 1});
    fs::last_write_time(second, fs::last_write_time(first));

    const fs::path cached = StereoFoldDown::playableURL(first);
    EXPECT_EQ(cached.filename().string().size(), 64u + 4u);
    EXPECT_NE(StereoFoldDown::playableURL(second), cached);
    EXPECT_EQ(cacheEntries(), 2u) << "only finished files, no temporaries, stay in the folder";

    // A second request reuses the file without writing it again.
    const auto written = fs::last_write_time(cached);
    EXPECT_EQ(StereoFoldDown::playableURL(first), cached);
    EXPECT_EQ(fs::last_write_time(cached), written);

    // A new modification time gives a new fold-down; the old one stays.
    fs::last_write_time(first, fs::last_write_time(first) + std::chrono::seconds(5));
    const fs::path refolded = StereoFoldDown::playableURL(first);
    EXPECT_NE(refolded, cached);
    EXPECT_TRUE(fs::exists(cached));
    EXPECT_TRUE(fs::exists(refolded));
}

TEST(StereoFoldDown, CacheNamesAreTheSha256OfTheKey) {
    EXPECT_EQ(StereoFoldDown::cacheFileName("/Music/a.wav|1700000000").size(), 68u);
    EXPECT_EQ(StereoFoldDown::cacheFileName(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.caf");
}

}  // namespace
}  // namespace px
