#include "px/PXSpectrogram.h"
#include "px/PXSpectrogramManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "audio/AudioFile.h"
#include "platform/FileIO.h"
#include "px/BinaryPropertyList.h"
#include "support/TestSupport.h"

using namespace px;

namespace {

constexpr double kHann = 0.8165;  // the normalised Hann window's scale
constexpr double kN = 1024;

std::vector<float> cosine(size_t count, double amplitude, double cyclesPerFrame, double offset = 0) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = float(offset + amplitude * std::cos(2 * std::numbers::pi * cyclesPerFrame * double(i) / kN));
    return samples;
}

// A 32-bit float WAV of interleaved frames.
void writeFloatWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, uint32_t rate) {
    const uint32_t count = uint32_t(channels.size()), frames = uint32_t(channels[0].size());
    std::string bytes;
    const auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataSize = frames * count * 4;
    bytes += "RIFF";
    u32(36 + dataSize);
    bytes += "WAVEfmt ";
    u32(16), u16(3), u16(uint16_t(count)), u32(rate), u32(rate * count * 4), u16(uint16_t(count * 4)), u16(32);
    bytes += "data";
    u32(dataSize);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < count; ++c) bytes.append(reinterpret_cast<const char*>(&channels[c][f]), 4);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::unique_ptr<PXSpectrogram> computed(const std::vector<float>& samples) {
    auto spectrogram = std::make_unique<PXSpectrogram>(44100.0f, double(samples.size()) / 44100);
    EXPECT_TRUE(spectrogram->computeSpectrogram(samples));
    return spectrogram;
}

// A cache file whose property list is the one given, built by hand.
std::string cacheFileWithVersion(int64_t version) {
    BinaryPropertyListWriter writer(64);
    const uint64_t column = writer.addArray({writer.addFloat(1), writer.addFloat(2)});
    const uint64_t top = writer.addDictionary({
        {writer.addString("currentFileVersion"), writer.addInteger(version)},
        {writer.addString("normalizedMagnitudes"), writer.addArray({column})},
        {writer.addString("maxFrequencyMangitude"), writer.addFloat(2)},
        {writer.addString("minFrequencyMangitude"), writer.addFloat(1)},
        {writer.addString("sampleRate"), writer.addFloat(48000)},
        {writer.addString("totalTimeInSeconds"), writer.addDouble(0.5)},
        {writer.addString("originalLength"), writer.addInteger(24000)},
    });
    return keyedArchiveWithRootData(writer.finish(top));
}

}  // namespace

TEST(PXSpectrogram, PowerOfKnownSignalsFollowsTheWindowAndFFTScaling) {
    // One 1024-sample frame. A cosine of amplitude A on bin k0 has |2·X[k0]| = A·W·N under the
    // window W·(1 − cos); its neighbours carry half of that; power = |2·X|² · 2 / (N/2).
    const double A = 0.5;
    const double peak = std::pow(A * kHann * kN, 2) / 256;
    auto tone = computed(cosine(1024, A, 32));
    const auto& column = tone->normalizedMagnitudes()->at(0);
    ASSERT_EQ(column.size(), 257u);
    EXPECT_NEAR(column[32], peak, peak * 1e-4);
    EXPECT_NEAR(column[31], peak / 4, peak * 1e-4);
    EXPECT_NEAR(column[33], peak / 4, peak * 1e-4);
    for (size_t k : {0, 10, 30, 34, 100, 256}) EXPECT_LT(column[k], peak * 1e-8) << k;
    EXPECT_FLOAT_EQ(tone->maxFrequencyMangitude(), column[32]);
    EXPECT_FLOAT_EQ(tone->minFrequencyMangitude(), *std::min_element(column.begin(), column.end()));

    // A constant 1: DC sits in bin 0's real part (2·W·N); the Nyquist half of bin 0 stays empty.
    auto dc = computed(std::vector<float>(1024, 1.0f));
    const auto& dcColumn = dc->normalizedMagnitudes()->at(0);
    const double dcPower = std::pow(2 * kHann * kN, 2) / 256;
    EXPECT_NEAR(dcColumn[0], dcPower, dcPower * 1e-4);
    EXPECT_NEAR(dcColumn[1], dcPower / 4, dcPower * 1e-4);
    EXPECT_LT(dcColumn[2], dcPower * 1e-8);

    // A tone above a quarter of the rate (bin 300 of 512) is dropped with the upper half.
    auto high = computed(cosine(1024, A, 300));
    EXPECT_LT(high->maxFrequencyMangitude(), peak * 1e-6);
}

TEST(PXSpectrogram, FramesSpreadEvenlyOverTheSound) {
    struct Case { size_t samples; size_t columns; };
    const Case cases[] = {{0, 0}, {1000, 1}, {1024, 1}, {2048, 513}, {441000, 1025}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        PXSpectrogram spectrogram(44100, 1);
        EXPECT_EQ(spectrogram.computeSpectrogram(std::vector<float>(c.samples, 0.25f)), true);
        ASSERT_TRUE(spectrogram.normalizedMagnitudes().has_value());  // empty, not absent, for 0 samples
        EXPECT_EQ(spectrogram.spectrogramPreviewLegnth(), int64_t(c.columns));
        EXPECT_EQ(spectrogram.originalLength(), int64_t(c.samples));
        for (const auto& column : *spectrogram.normalizedMagnitudes()) ASSERT_EQ(column.size(), 257u);
    }
    EXPECT_EQ(spectrogramFrameStarts(2048).back(), 1024);
    EXPECT_EQ(spectrogramFrameStarts(441000)[1], 430);
}

TEST(PXSpectrogram, ComputesOnceAndNeverAfterCancellation) {
    auto spectrogram = computed(cosine(1024, 0.5, 32));
    const auto before = *spectrogram->normalizedMagnitudes();
    EXPECT_FALSE(spectrogram->computeSpectrogram(cosine(4096, 0.9, 7)));
    EXPECT_EQ(*spectrogram->normalizedMagnitudes(), before);
    EXPECT_EQ(spectrogram->originalLength(), 1024);

    PXSpectrogram cancelled(44100, 1);
    cancelled.setCancelComputeSpectrogram(true);
    EXPECT_FALSE(cancelled.computeSpectrogram(cosine(1024, 0.5, 32)));
    EXPECT_FALSE(cancelled.normalizedMagnitudes().has_value());
    EXPECT_TRUE(cancelled.spectrogram(QSizeF(10, 10)).isNull());
}

TEST(PXSpectrogram, StreamingAFileMatchesTheMonoMixOfItsSamples) {
    // Overlapping frames (hop < 1024), a single padded frame, and a hop longer than a frame.
    tl::test::TempFolder folder;
    for (size_t frames : {700u, 5000u, 1100000u}) {
        SCOPED_TRACE(frames);
        const auto left = cosine(frames, 0.5, 32), right = cosine(frames, 0.25, 90, 0.1);
        std::vector<float> mono(frames);
        for (size_t i = 0; i < frames; ++i) mono[i] = (left[i] + right[i]) / 2.0f;
        const auto path = folder.path() / "tone.wav";
        writeFloatWav(path, {left, right}, 44100);

        auto file = tl::AudioFile::open(path);
        PXSpectrogram streamed(44100, 1);
        ASSERT_TRUE(streamed.computeSpectrogram(*file));
        auto expected = computed(mono);
        EXPECT_EQ(streamed.originalLength(), int64_t(frames));
        EXPECT_EQ(*streamed.normalizedMagnitudes(), *expected->normalizedMagnitudes());
        EXPECT_EQ(streamed.maxFrequencyMangitude(), expected->maxFrequencyMangitude());
    }
}

TEST(PXSpectrogram, RendersLowFrequenciesAtTheBottomAndKeepsTheImagePerSize) {
    auto spectrogram = computed(cosine(1024, 0.5, 32));  // one column: it fills the width
    const QImage image = spectrogram->spectrogram(QSizeF(4, 257));
    ASSERT_EQ(image.size(), QSize(4, 257));
    const QRgb top = colorForIntensity(1, 0).rgba();
    // Bin 32 is the loudest: row 32 from the bottom.
    EXPECT_EQ(image.pixel(2, 256 - 32), top);
    EXPECT_NE(image.pixel(2, 256 - 100), top);

    // The same size again: the same image, not drawn anew.
    EXPECT_EQ(spectrogram->spectrogram(QSizeF(4, 257)).cacheKey(), image.cacheKey());
    EXPECT_EQ(spectrogram->lastCachedSpectrogram().cacheKey(), image.cacheKey());

    // Zoom 2: the lowest 128 bins over the full height, so bin 32 moves up to row 64 of 256.
    spectrogram->setVerticalZoomFactor(2);
    EXPECT_TRUE(spectrogram->lastCachedSpectrogram().isNull());
    const QImage zoomed = spectrogram->spectrogram(QSizeF(4, 256));
    EXPECT_NE(zoomed.cacheKey(), image.cacheKey());
    EXPECT_EQ(zoomed.pixel(1, 255 - 64), top);
    EXPECT_EQ(zoomed.pixel(1, 255 - 65), top);  // each bin is two pixels high
    EXPECT_NE(zoomed.pixel(1, 255 - 66), top);

    spectrogram->setSpectrogramAppearenceTheme(SpectrogramAppearenceThemeJet);
    const QImage jetImage = spectrogram->spectrogram(QSizeF(4, 256));
    EXPECT_EQ(jetImage.pixel(1, 255 - 64), colorForIntensity(1, 3).rgba());
}

TEST(PXSpectrogram, CacheFileRoundTripsTheStoredValuesOnly) {
    tl::test::TempFolder folder;
    auto original = computed(cosine(3000, 0.5, 32));
    original->setSpectrogramAppearenceTheme(2);
    original->setVerticalZoomFactor(3);
    original->spectrogram(QSizeF(20, 20));
    const auto path = folder.path() / "sound.spectrogram";
    original->saveToCache(path);

    const std::string bytes = *tl::readWholeFile(path);
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    const auto inner = rootDataOfKeyedArchive(bytes);
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->substr(0, 8), "bplist00");

    auto loaded = PXSpectrogram::loadFromCache(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->currentFileVersion(), 1);
    EXPECT_EQ(*loaded->normalizedMagnitudes(), *original->normalizedMagnitudes());
    EXPECT_EQ(loaded->maxFrequencyMangitude(), original->maxFrequencyMangitude());
    EXPECT_EQ(loaded->minFrequencyMangitude(), original->minFrequencyMangitude());
    EXPECT_EQ(loaded->sampleRate(), 44100.0f);
    EXPECT_EQ(loaded->totalTimeInSeconds(), 3000.0 / 44100);
    EXPECT_EQ(loaded->originalLength(), 3000);
    EXPECT_EQ(loaded->spectrogramAppearenceTheme(), 0);
    EXPECT_EQ(loaded->verticalZoomFactor(), 1);
    EXPECT_TRUE(loaded->lastCachedSpectrogram().isNull());

    // Nothing is written without magnitudes.
    PXSpectrogram empty(44100, 0);
    empty.saveToCache(folder.path() / "empty");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "empty"));
}

TEST(PXSpectrogram, CacheFilesThatDoNotDecodeAreRefused) {
    tl::test::TempFolder folder;
    std::string damaged = cacheFileWithVersion(1);
    damaged.resize(damaged.size() - 40);
    struct Case { const char* name; std::string bytes; const char* printed; bool setAside; };
    const Case cases[] = {
        {"another version", cacheFileWithVersion(2), "PXSpectrogram: loading cache failed", false},
        {"cut short", damaged, "PXSpectrogram: loading cache failed", true},
        {"not an archive", "hello", "PXSpectrogram: loading cache failed", true},
        {"root is not data", [] {
             BinaryPropertyListWriter writer(16);
             const uint64_t objects = writer.addArray({writer.addString("$null"), writer.addString("text")});
             const uint64_t top = writer.addDictionary({{writer.addString("root"), writer.addUID(1)}});
             return writer.finish(writer.addDictionary({{writer.addString("$archiver"), writer.addString("NSKeyedArchiver")},
                                                        {writer.addString("$top"), top},
                                                        {writer.addString("$objects"), objects}}));
         }(), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path() / (std::string(c.name) + ".cache");
        tl::test::writeText(path, c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(PXSpectrogram::loadFromCache(path), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed + std::string(*c.printed ? "\n" : ""));
        EXPECT_EQ(std::filesystem::exists(path), !c.setAside);
    }
    // The hand-built version-1 file itself decodes.
    auto valid = PXSpectrogram::decodeCacheFile(cacheFileWithVersion(1));
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->sampleRate(), 48000.0f);
    EXPECT_EQ(valid->spectrogramPreviewLegnth(), 1);
}

TEST(PXSpectrogramManager, ComputesSavesAndThenLoadsFromTheCache) {
    tl::test::TempFolder folder;
    const auto sound = folder.path() / "tone.wav";
    const auto cache = folder.path() / "tone.spectrogram";
    writeFloatWav(sound, {cosine(4096, 0.5, 32)}, 48000);

    PXSpectrogramManager first(std::make_shared<PXNativeAudioFile>(sound.string()), cache);
    first.computeSpectrogram();
    ASSERT_TRUE(first.spectrogram());
    EXPECT_EQ(first.audioFile(), nullptr);
    EXPECT_EQ(first.spectrogram()->sampleRate(), 48000.0f);
    EXPECT_DOUBLE_EQ(first.spectrogram()->totalTimeInSeconds(), 4096.0 / 48000);
    EXPECT_EQ(first.spectrogram()->spectrogramPreviewLegnth(), 1 + (4096 - 1024) / 4);
    ASSERT_TRUE(std::filesystem::is_regular_file(cache));

    // The sound is gone: only the cache file can answer.
    std::filesystem::remove(sound);
    PXSpectrogramManager second(std::make_shared<PXNativeAudioFile>(sound.string()), cache);
    second.computeSpectrogram();
    ASSERT_TRUE(second.spectrogram());
    EXPECT_EQ(*second.spectrogram()->normalizedMagnitudes(), *first.spectrogram()->normalizedMagnitudes());

    // Run again without a file: nothing happens.
    second.computeSpectrogram();
    EXPECT_EQ(second.audioFile(), nullptr);
}

TEST(PXSpectrogramManager, CancelledOrUnreadableSoundsMakeNoSpectrogram) {
    tl::test::TempFolder folder;
    const auto sound = folder.path() / "tone.wav";
    writeFloatWav(sound, {cosine(4096, 0.5, 32)}, 44100);

    PXSpectrogramManager cancelled(std::make_shared<PXNativeAudioFile>(sound.string()), folder.path() / "a.cache");
    cancelled.cancelComputeSpectrogram();
    EXPECT_TRUE(cancelled.shouldCancelFileReadForExpectedSize(0));
    cancelled.computeSpectrogram();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "a.cache"));
    EXPECT_EQ(cancelled.audioFile(), nullptr);

    tl::test::writeText(folder.path() / "noise.wav", "not audio");
    PXSpectrogramManager unreadable(std::make_shared<PXNativeAudioFile>((folder.path() / "noise.wav").string()),
                                    folder.path() / "b.cache");
    unreadable.computeSpectrogram();
    EXPECT_EQ(unreadable.spectrogram(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "b.cache"));
}
