#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "px/PXQuickPreviewView.h"
#include "px/PXSettings.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

using namespace px;
namespace fs = std::filesystem;

namespace {

// A 16-bit PCM WAV of `frames` frames: channel c carries a sine of amplitude (c + 1) / (channels + 1).
void writeTone(const fs::path& path, uint32_t frames, uint16_t channels, uint32_t rate = 44100) {
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            samples[size_t(i) * channels + c] =
                int16_t(32767.0 * (c + 1) / (channels + 1) * std::sin(2 * M_PI * 441.0 * i / rate));
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

bool settle(PXQuickPreviewView& view) {
    return tl::runMainQueueUntil([&] { return view.drawMode() != PXPreviewDrawModeRendering; }, std::chrono::seconds(20));
}

struct PXQuickPreviewViewTest : ::testing::Test {
    void SetUp() override {
        tl::test::application();
        PXQuickPreviewView::setIntrinsicLinearSizeForTesting(2560);
    }
    tl::test::TempFolder folder;
};

}  // namespace

TEST_F(PXQuickPreviewViewTest, FreshViewAndEmptyPathsShowNothing) {
    PXQuickPreviewView view;
    EXPECT_EQ(view.previewState(), (nlohmann::json{{"file", ""}, {"drawMode", 1}, {"waveform", 0}, {"points", 0},
                                                   {"channels", 0}, {"seconds", 0.0}, {"noPreviewShown", 0}}));
    for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("")}) {
        view.setSoundWithFilename(path);
        EXPECT_EQ(view.drawMode(), PXPreviewDrawModeIdle);
        EXPECT_EQ(view.renderCount(), 0u);
    }
}

TEST_F(PXQuickPreviewViewTest, LoadsAWaveformAndAnUnreadableFileTurnsThePreviewOff) {
    const fs::path sound = folder.path() / "tone.wav";
    writeTone(sound, 44100, 2);
    PXQuickPreviewView view;
    view.resize(600, 120);
    view.setSoundWithFilename(sound.string());
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.drawMode(), PXPreviewDrawModeRendered);
    EXPECT_EQ(view.numberOfChannels(), 2u);
    EXPECT_EQ(view.previewFloatsLinearSize(), 44100u / (44100u / 2560u));
    EXPECT_NEAR(view.totalTimeInSeconds(), 1.0, 1e-9);
    EXPECT_NEAR(view.peak(), 2.0 / 3.0, 0.01);
    EXPECT_EQ(view.peakValueString(), "Max -3.52 dB");
    EXPECT_EQ(view.previewState()["waveform"], 1);

    const fs::path broken = folder.path() / "broken.wav";
    tl::test::writeText(broken, "not audio at all");
    view.setSoundWithFilename(broken.string());
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.drawMode(), PXPreviewDrawModeOff);
    view.grab();
    EXPECT_EQ(view.previewState()["noPreviewShown"], 1);
    EXPECT_EQ(view.previewState()["file"], broken.string());
}

// The cache is used only while the stored overview is no larger than what a render would ask
// for now and the sound is unchanged; a file that does not decode is set aside.
TEST_F(PXQuickPreviewViewTest, CacheIsReadOnlyWhenCurrentAndUnreadableOnesAreSetAside) {
    struct Case {
        const char* name;
        uint32_t frames;
        bool secondLoadFromCache;
    };
    const Case cases[] = {
        {"fewer frames than asked: one point a frame, cached", 1000, true},
        {"more points produced than asked: rendered every time", 4000, false},
        {"441000 frames give 2563 points: rendered every time", 441000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sound = folder.path() / (std::to_string(c.frames) + ".wav");
        writeTone(sound, c.frames, 1);
        PXQuickPreviewView view;
        view.setSoundWithFilename(sound.string());
        ASSERT_TRUE(settle(view));
        ASSERT_EQ(view.drawMode(), PXPreviewDrawModeRendered);
        const uint32_t points = view.previewFloatsLinearSize();
        view.setSoundWithFilename(sound.string());
        ASSERT_TRUE(settle(view));
        EXPECT_EQ(view.renderCount(), c.secondLoadFromCache ? 1u : 2u);
        EXPECT_EQ(view.previewFloatsLinearSize(), points);
        EXPECT_EQ(view.drawMode(), PXPreviewDrawModeRendered);
    }

    const fs::path sound = folder.path() / "1000.wav";
    PXQuickPreviewView view;
    // A changed size makes the stored overview stale.
    writeTone(sound, 900, 1);
    view.setSoundWithFilename(sound.string());
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.renderCount(), 1u);
    EXPECT_EQ(view.previewFloatsLinearSize(), 900u);

    const fs::path cache = PXQuickPreviewView::cacheNameForFile(sound.string());
    ASSERT_TRUE(fs::exists(cache));
    tl::test::writeText(cache, "\xff\x01 garbage");
    view.setSoundWithFilename(sound.string());
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.renderCount(), 2u);
    EXPECT_EQ(view.drawMode(), PXPreviewDrawModeRendered);
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(cache.parent_path()))
        setAside |= entry.path().filename().string().find(".unreadable-") != std::string::npos;
    EXPECT_TRUE(setAside);

    // Renaming follows the cache file; removing deletes it.
    const fs::path renamed = folder.path() / "renamed.wav";
    PXQuickPreviewView::renameCacheFile(sound.string(), renamed.string());
    EXPECT_TRUE(fs::exists(PXQuickPreviewView::cacheNameForFile(renamed.string())));
    PXQuickPreviewView::removeCacheFile(renamed.string());
    EXPECT_FALSE(fs::exists(PXQuickPreviewView::cacheNameForFile(renamed.string())));
}

TEST_F(PXQuickPreviewViewTest, ANewerLoadAlwaysWinsOverAnOlderRender) {
    const fs::path longSound = folder.path() / "long.wav";
    const fs::path shortSound = folder.path() / "short.wav";
    writeTone(longSound, 44100 * 30, 4);
    writeTone(shortSound, 500, 1);
    PXQuickPreviewView view;
    view.setSoundWithFilename(longSound.string());
    view.setSoundWithFilename(shortSound.string());
    ASSERT_TRUE(settle(view));
    // Let anything the older render might still deliver arrive.
    tl::runMainQueueUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(view.filename(), shortSound.string());
    EXPECT_EQ(view.numberOfChannels(), 1u);
    EXPECT_EQ(view.previewFloatsLinearSize(), 500u);
    EXPECT_FALSE(fs::exists(PXQuickPreviewView::cacheNameForFile(longSound.string())));

    // Only a render past 10 MiB of decoded audio brought the floating indicator up.
    EXPECT_EQ(view.floatingProgressIndicator(), nullptr);
    view.setSoundWithFilename(longSound.string());
    ASSERT_TRUE(settle(view));
    EXPECT_NE(view.floatingProgressIndicator(), nullptr);

    // A cancel without a new load ends the running render with the preview off.
    view.setSoundWithFilename(longSound.string());
    view.cancelPreview();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.drawMode(), PXPreviewDrawModeOff);
    EXPECT_TRUE(view.previewFloats().empty());
}

TEST_F(PXQuickPreviewViewTest, PruningRemovesTheOldestEntriesBeyondTheLimit) {
    const fs::path cacheFolder = PXQuickPreviewView::cacheFolder();
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 2005; ++i) {
        const fs::path file = cacheFolder / ("Cache" + std::to_string(i));
        tl::test::writeText(file, "x");
        fs::last_write_time(file, now - std::chrono::hours(3000 - i));
    }
    PXSettings::defaults().setInteger("WaveformPreviewCacheMaxFiles", -1);
    PXQuickPreviewView::pruneCacheFolder();
    EXPECT_TRUE(fs::exists(cacheFolder / "Cache0"));

    PXSettings::defaults().remove("WaveformPreviewCacheMaxFiles");
    PXQuickPreviewView::pruneCacheFolder();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(cacheFolder / ("Cache" + std::to_string(i)))) << i;
    EXPECT_TRUE(fs::exists(cacheFolder / "Cache5"));
    size_t left = std::distance(fs::directory_iterator(cacheFolder), fs::directory_iterator());
    EXPECT_EQ(left, 2000u);
}

namespace {

// A view of 524 × 124 (area 500 × 100 at 12, 12) showing the rendered sound.
QImage drawn(PXQuickPreviewView& view, const fs::path& sound) {
    view.resize(524, 124);
    view.setSoundWithFilename(sound.string());
    EXPECT_TRUE(settle(view));
    EXPECT_EQ(view.drawMode(), PXPreviewDrawModeRendered);
    return view.grab().toImage();
}

int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

}  // namespace

TEST_F(PXQuickPreviewViewTest, DrawsBarsLanesAndTheAudioEndFlag) {
    const fs::path mono = folder.path() / "mono.wav";
    const fs::path stereo = folder.path() / "stereo.wav";
    const fs::path quad = folder.path() / "quad.wav";
    writeTone(mono, 300, 1);
    writeTone(stereo, 300, 2);
    writeTone(quad, 300, 4);

    std::vector<std::string> announced;
    auto observation = tl::NotificationCenter::shared().observe(
        PXQuickPreviewDidRenderImageNotification, [&](const tl::Notification& note) {
            const auto* object = static_cast<const PXQuickPreviewImageNotification*>(note.sender);
            EXPECT_TRUE(object->image().isNull());
            announced.push_back(object->filename());
        });

    PXQuickPreviewView view;
    view.showPeakMarker(false);
    QImage image = drawn(view, mono);
    // Column 25 holds a crest (amplitude 0.5): a bar from 37 to 87 in Qt's y around the centre 62.
    EXPECT_EQ(grey(image, 12 + 25, 70), 59);
    EXPECT_EQ(grey(image, 12 + 25, 54), 59);
    EXPECT_EQ(grey(image, 12 + 25, 30), 0);
    // Past the last point: background, with the grey "Audio End" line at column 300.
    EXPECT_EQ(grey(image, 12 + 400, 62), 0);
    EXPECT_GT(std::max(grey(image, 12 + 299, 62), grey(image, 12 + 300, 62)), 80);
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back(), mono.string());

    // Stereo: first channel (amplitude 1/3) above the midline, second (2/3) below; the upper half shaded.
    image = drawn(view, stereo);
    EXPECT_GT(grey(image, 12 + 450, 30), 10);
    EXPECT_EQ(grey(image, 12 + 450, 100), 0);
    const double scale = 100 * 0.25 - 4;
    EXPECT_EQ(grey(image, 12 + 25, int(124 - (12 + 25 + 2 * scale / 3 - 2))), 59);
    EXPECT_EQ(grey(image, 12 + 25, int(124 - (12 + 25 + 2 * scale / 3 + 3))), 0);

    // Four channels: light grey lanes, no shading.
    image = drawn(view, quad);
    EXPECT_EQ(grey(image, 12 + 450, 30), 0);
    EXPECT_GE(grey(image, 12 + 25, 12 + 25 / 2), 225);
}

TEST_F(PXQuickPreviewViewTest, MarkersFollowTheirSwitches) {
    const fs::path sound = folder.path() / "mono.wav";
    writeTone(sound, 300, 1);
    PXQuickPreviewView view;
    QImage image = drawn(view, sound);
    const int peakColumn = 12 + 1 + int(view.peakLocation());
    const auto reddest = [&](const QImage& picture) {
        return std::max(picture.pixelColor(peakColumn - 1, 110).red(), picture.pixelColor(peakColumn, 110).red());
    };
    EXPECT_GT(reddest(image), 80);
    EXPECT_EQ(image.pixelColor(peakColumn, 110).green(), 0);

    view.showPeakMarker(false);
    view.showBeatMarkers(1);
    // Every load resets the beat count.
    image = drawn(view, sound);
    EXPECT_EQ(image.pixelColor(12, 110), QColor(Qt::black));
    view.showBeatMarkers(1);
    image = view.grab().toImage();
    EXPECT_LT(reddest(image), 10);
    // One beat: a solid bar line at the area's left edge, dashed quarter lines after it.
    const QColor bar = image.pixelColor(12, 110);
    EXPECT_EQ(bar.rgb(), qRgb(179, 89, 255));
}

TEST_F(PXQuickPreviewViewTest, SpectrogramStyleDrawsThePictureAndAnnouncesIt) {
    const fs::path sound = folder.path() / "tone.wav";
    writeTone(sound, 44100, 1);
    QImage announcedImage;
    auto observation = tl::NotificationCenter::shared().observe(
        PXQuickPreviewDidRenderImageNotification, [&](const tl::Notification& note) {
            announcedImage = static_cast<const PXQuickPreviewImageNotification*>(note.sender)->image();
        });
    PXQuickPreviewView view;
    view.disableProgressIndicator();
    view.setWaveformStyle(0);
    EXPECT_EQ(view.spectrogramAppearenceTheme(), 0);
    const QImage image = drawn(view, sound);
    EXPECT_EQ(view.numberOfChannels(), 1u);
    EXPECT_NEAR(view.totalTimeInSeconds(), 1.0, 1e-6);
    ASSERT_FALSE(announcedImage.isNull());
    int coloured = 0;
    for (int x = 12; x < 512; x += 10)
        for (int y = 12; y < 112; y += 10) coloured += image.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_GT(coloured, 400);

    view.setSpectrogramAppearenceTheme(3, true);
    EXPECT_EQ(view.spectrogramAppearenceTheme(), 3);
}

TEST_F(PXQuickPreviewViewTest, TheTimeLineNeedsRoomForALabel) {
    const fs::path sound = folder.path() / "mono.wav";
    writeTone(sound, 300, 1);
    // Ticks stand 8 points tall just above the area's bottom edge, in the ruler's blue-green; only
    // their upper half is probed, which the labels under them (in the desktop's label font) never reach.
    const auto tickAt = [](const QImage& image, int column) {
        for (int x = column - 1; x <= column; ++x)
            for (int y = image.height() - 21; y < image.height() - 17; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 40 && c.green() > c.red() + 10) return true;
            }
        return false;
    };
    PXQuickPreviewView view;
    view.showPeakMarker(false);
    view.showWaveformPreviewRuler(true);
    QImage image = drawn(view, sound);
    EXPECT_TRUE(tickAt(image, 12));
    EXPECT_TRUE(tickAt(image, 12 + 96));
    EXPECT_FALSE(tickAt(image, 12 + 48));

    view.resize(24 + 77, 124);
    image = view.grab().toImage();
    EXPECT_FALSE(tickAt(image, 12));
}
