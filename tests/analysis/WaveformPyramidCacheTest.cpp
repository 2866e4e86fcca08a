// The pyramid cache: its keys, memory that stays inside its byte bound, the disk files it writes
// and reads back, shared builds, failures that keep nothing, and invalidation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "analysis/WaveformPyramidCache.h"
#include "analysis/WaveformThumbFile.h"
#include "audio/AudioFileFixtures.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

void writeTone(const std::filesystem::path& path, uint32_t frames = 20000, float amplitude = 0.5f) {
    std::filesystem::remove(path);
    test::writeAudio(path, test::pcmSettings(44100, 2, 16), test::tone(AudioFormat::stereo(44100), frames, 441, amplitude));
}

void setModificationTime(const std::filesystem::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(WaveformPyramidCache, KeysHashTheFileURLWithItsSizeAndModificationTime) {
    EXPECT_EQ(waveformKeyHash("abc"), "000000029113c2dd");
    EXPECT_EQ(waveformKeyHash(""), "0000000000001505");

    test::TempFolder folder;
    const auto path = folder / "a b#1.wav";
    const std::string url = "file://" + folder.path().string() + "/a%20b%231.wav";
    EXPECT_EQ(WaveformPyramidCache::cacheKey(path), waveformKeyHash(url)) << "a missing file: its URL alone";

    writeTone(path);
    setModificationTime(path, 1700000000);
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(WaveformPyramidCache::cacheKey(path), waveformKeyHash(url + "|" + std::to_string(size) + "|1700000000.0"));
    const timespec fractional[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), fractional, 0), 0);
    EXPECT_EQ(WaveformPyramidCache::cacheKey(path), waveformKeyHash(url + "|" + std::to_string(size) + "|1700000000.25"));

    EXPECT_EQ(WaveformPyramidCache::shared().fileURL("0000000000001505"),
              folders::userCaches() / "Tonalith" / "Waveforms" / "0000000000001505.thumb");
}

TEST(WaveformPyramidCache, BuildsOnceKeepsInMemoryAndWritesAFileAnotherProcessReads) {
    test::TempFolder folder;
    const auto sound = folder / "tone.wav";
    writeTone(sound);
    const auto caches = folder / "caches" / "Tonalith" / "Waveforms";
    WaveformPyramidCache cache(caches);

    std::vector<std::shared_ptr<const WaveformPyramid>> got(4);
    std::vector<std::thread> requests;
    for (auto& slot : got) requests.emplace_back([&cache, &slot, &sound] { slot = cache.pyramid(sound); });
    for (auto& request : requests) request.join();
    for (const auto& pyramid : got) EXPECT_EQ(pyramid, got[0]) << "one build shared by every request";
    EXPECT_EQ(got[0]->samplesPerPeak, 2);
    EXPECT_EQ(cache.memoryCount(), 1u);

    const auto file = cache.fileURL(WaveformPyramidCache::cacheKey(sound));
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 36u + 2 * 10000 * 3);
    EXPECT_EQ(test::namesIn(caches), std::vector<std::string>{file.filename().string()});

    WaveformPyramidCache later(caches);
    const auto fromDisk = later.pyramid(sound);
    EXPECT_EQ(fromDisk->peakCount(), got[0]->peakCount());
    EXPECT_EQ(fromDisk->maxs[7], dequantisedPeak(quantisedPeak(got[0]->maxs[7])));
    EXPECT_EQ(later.pyramid(sound), fromDisk);
}

TEST(WaveformPyramidCache, FailedBuildsKeepNothingAndDamagedFilesAreRebuilt) {
    test::TempFolder folder;
    const auto sound = folder / "late.wav";
    WaveformPyramidCache cache(folder / "cache");
    EXPECT_THROW(cache.pyramid(sound), Error);
    EXPECT_EQ(cache.memoryCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "cache"));

    writeTone(sound);
    const auto file = cache.fileURL(WaveformPyramidCache::cacheKey(sound));
    std::filesystem::create_directories(folder / "cache");
    test::writeText(file, "4UHT but cut short");
    const auto built = cache.pyramid(sound);
    EXPECT_EQ(built->peakCount(), 10000);
    EXPECT_EQ(std::filesystem::file_size(file), 36u + 2 * 10000 * 3) << "the damaged file is overwritten";
}

TEST(WaveformPyramidCache, InvalidateForgetsTheFileAsItIsNow) {
    test::TempFolder folder;
    const auto sound = folder / "edit.wav";
    writeTone(sound);
    setModificationTime(sound, 1600000000);
    WaveformPyramidCache cache(folder / "cache");
    const auto first = cache.pyramid(sound);
    const auto oldFile = cache.fileURL(WaveformPyramidCache::cacheKey(sound));

    // A changed file has another key: it is built anew and the old entries stay, unused.
    writeTone(sound, 36000);
    const auto second = cache.pyramid(sound);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->peakCount(), 9000);
    EXPECT_TRUE(std::filesystem::exists(oldFile));
    EXPECT_EQ(cache.memoryCount(), 2u);

    cache.invalidate(sound);
    EXPECT_FALSE(std::filesystem::exists(cache.fileURL(WaveformPyramidCache::cacheKey(sound))));
    EXPECT_TRUE(std::filesystem::exists(oldFile));
    EXPECT_EQ(cache.memoryCount(), 1u);
    EXPECT_NE(cache.pyramid(sound), second) << "built again after invalidation";

    // Invalidating while a build runs either stops it or lets it finish; nothing stays stuck.
    writeTone(sound, 400000);
    std::thread request([&] {
        try {
            cache.pyramid(sound);
        } catch (const WaveformBuildCancelled&) {
        }
    });
    cache.invalidate(sound);
    request.join();
    EXPECT_EQ(cache.pyramid(sound)->peakCount(), 400000 / 48 + 1);
}

TEST(WaveformPyramidCache, MemoryStaysInsideItsByteBoundLeastRecentlyUsedFirstOut) {
    test::TempFolder folder;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeTone(folder / name);
    const size_t one = WaveformPyramidCache(folder / "probe").pyramid(folder / "a.wav")->byteSize();
    WaveformPyramidCache cache(folder / "cache", one * 5 / 2);

    const auto a = cache.pyramid(folder / "a.wav");
    const auto b = cache.pyramid(folder / "b.wav");
    EXPECT_EQ(cache.pyramid(folder / "a.wav"), a) << "a is now the most recent";
    const auto c = cache.pyramid(folder / "c.wav");
    EXPECT_EQ(cache.memoryCount(), 2u);
    EXPECT_LE(cache.memoryBytes(), one * 5 / 2);
    EXPECT_EQ(cache.pyramid(folder / "a.wav"), a);
    EXPECT_EQ(cache.pyramid(folder / "c.wav"), c);
    // b left memory; it comes back from its cache file as a new value.
    const auto again = cache.pyramid(folder / "b.wav");
    EXPECT_NE(again, b);
    EXPECT_EQ(again->peakCount(), b->peakCount());

    // A pyramid larger than the whole bound is still handed out and held until the next one.
    WaveformPyramidCache tiny(folder / "tiny", 1);
    EXPECT_EQ(tiny.pyramid(folder / "a.wav")->peakCount(), 10000);
    EXPECT_EQ(tiny.memoryCount(), 1u);
}

}  // namespace
}  // namespace tl
