// The preview pane under the Library list: choosing and remembering scopes, the strip's layout,
// zoom, volume, loop and the time counter, and every scope drawing a fixture sound.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QLabel>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>

#include "foundation/Settings.h"
#include "platform/Defaults.h"
#include "px/PXQuickPreviewView.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/library/LibraryPreviewPane.h"
#include "ui/hive/HiveScheme.h"
#include "ui/library/MixPicturePanel.h"
#include "ui/library/TransportBadges.h"
#include "ui/widgets/TimeCounter.h"

namespace tl {
namespace {

// A 16-bit stereo WAV of `seconds` at 44.1 kHz; each channel is its own sine (0 Hz: silence).
void writeStereoSine(const std::filesystem::path& path, double seconds, double leftHz, double leftAmp,
                     double rightHz, double rightAmp) {
    const uint32_t rate = 44100, frames = uint32_t(seconds * rate), bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8); u32(16);
    u16(1); u16(2); u32(rate); u32(rate * 4); u16(4); u16(16);
    out.write("data", 4); u32(bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        u16(uint16_t(int16_t(32767 * leftAmp * std::sin(2 * M_PI * leftHz * t))));
        u16(uint16_t(int16_t(32767 * rightAmp * std::sin(2 * M_PI * rightHz * t))));
    }
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void resetStoredChoices() {
    for (const char* key : {"Library.scope", "mainPlayerVolume", "mainPlayerLoopOn", "waveformDisplayStyle"})
        Defaults::standard().remove(key);
}

bool isGround(QRgb pixel) { return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 50; }

// How many pixels of the rows [top, bottom) are lit (not the panel's dark ground).
int litPixels(const QImage& image, int top, int bottom) {
    int lit = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) lit += isGround(image.pixel(x, y)) ? 0 : 1;
    return lit;
}

// Every test starts from no stored choices, with a folder for its fixture sounds.
class LibraryPreviewPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        resetStoredChoices();
    }
    // A stereo sine fixture in the test's folder; its path.
    std::string tone(const char* name, double seconds, double leftAmp = 0.5, double rightAmp = 0.5) {
        writeStereoSine(folder_ / name, seconds, 440, leftAmp, 440, rightAmp);
        return (folder_ / name).string();
    }

    test::TempFolder folder_;
};

TEST_F(LibraryPreviewPaneTest, ChoosingAScopeRemembersItsNameAndShowsOnlyItsView) {
    LibraryPreviewPane pane;
    Settings::setWaveformDisplayStyle(1);
    struct Case { const char* name; int64_t index; int mode; int picture; bool zoomShown; int64_t style; };
    const Case cases[] = {
        {"Chroma keeps the stored style", 2, 2, 0, false, 1},
        {"Waveform", 0, 0, -1, false, 1},
        {"Spectrogram", 1, 1, -1, true, 0},
        {"Squeezed", 7, 7, 5, false, 0},
        {"past the end clamps to Waterfall", 12, 8, 6, false, 0},
        {"below zero clamps to Waveform", -3, 0, -1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane.setPreviewMode(c.index);
        EXPECT_EQ(pane.previewMode(), c.mode);
        EXPECT_EQ(Defaults::standard().stringValue("Library.scope"), std::string(pane.previewModeNames()[c.mode]));
        for (int i = 0; i < 7; ++i) EXPECT_EQ(pane.previewPictures()[i]->isVisibleTo(&pane), i == c.picture) << i;
        EXPECT_EQ(pane.veriticalZoomEnclosingView()->isVisibleTo(&pane), c.zoomShown);
        EXPECT_EQ(Settings::waveformDisplayStyle(), c.style);
        EXPECT_EQ(pane.audioQuickPreview()->cursorCovered(), c.picture >= 0);
        EXPECT_EQ(pane.previewModePopUp()->text().toStdString(), pane.previewModeNames()[c.mode]);
    }
    EXPECT_EQ(pane.previewModeNames(), (std::vector<std::string>{"Waveform", "Spectrogram", "Chroma", "Loudness", "Stereo",
                                                                 "Balance", "Field", "Squeezed", "Waterfall"}));
    EXPECT_TRUE(pane.selectPreviewMode("loudness"));
    EXPECT_EQ(pane.previewMode(), 3);
    EXPECT_FALSE(pane.selectPreviewMode("Pitch"));
    EXPECT_EQ(pane.previewMode(), 3);
}

TEST_F(LibraryPreviewPaneTest, LoadingAppliesTheStoredScopeVolumeAndLoop) {
    struct Case { const char* name; const char* scope; double volume; bool loop; int mode; };
    const Case cases[] = {
        {"stored picture scope", "Loudness", 500000, false, 3},
        {"unknown scope gives the spectrogram", "bogus", 1000000, true, 1},
        {"nothing stored", nullptr, -1, true, 1},
    };
    const std::string sound = tone("a.wav", 0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetStoredChoices();
        if (c.scope) Defaults::standard().setString("Library.scope", c.scope);
        if (c.volume >= 0) Defaults::standard().setDouble("mainPlayerVolume", c.volume);
        if (c.scope) Defaults::standard().setBool("mainPlayerLoopOn", c.loop);
        LibraryPreviewPane pane;
        const double volume = c.volume >= 0 ? c.volume : 1000000;
        EXPECT_EQ(pane.previewMode(), c.mode);
        EXPECT_EQ(pane.volumeSlider()->value(), int(volume));
        EXPECT_DOUBLE_EQ(pane.audioQuickPreview()->audioPlayerVolume(), volume / 1000000);
        EXPECT_EQ(pane.loopButton()->isChecked(), c.loop);
        EXPECT_FALSE(pane.playControlsEnclosingView()->isVisibleTo(&pane)) << "hidden until a sound is shown";
        pane.showPreview(sound);
        EXPECT_EQ(pane.audioQuickPreview()->audioPlayerIsLooping(), c.loop) << "the new sound's player takes the loop";
        EXPECT_TRUE(pane.playControlsEnclosingView()->isVisibleTo(&pane));
    }
}

TEST_F(LibraryPreviewPaneTest, VolumeAndLoopFollowTheControlsAndAreRemembered) {
    const std::string sound = tone("a.wav", 0.5);
    LibraryPreviewPane pane;
    pane.showPreview(sound);
    struct Case { int slider; double volume; };
    for (const Case c : {Case{250000, 0.25}, Case{0, 0.0}, Case{1000000, 1.0}}) {
        pane.volumeSlider()->setValue(c.slider);
        EXPECT_DOUBLE_EQ(pane.audioQuickPreview()->audioPlayerVolume(), c.volume);
        EXPECT_EQ(Defaults::standard().doubleValue("mainPlayerVolume", -1), c.slider);
    }
    for (bool loop : {false, true}) {
        pane.loopButton()->setChecked(loop);
        EXPECT_EQ(pane.audioQuickPreview()->audioPlayerIsLooping(), loop);
        EXPECT_EQ(Defaults::standard().boolValue("mainPlayerLoopOn", !loop), loop);
    }
}

TEST_F(LibraryPreviewPaneTest, NarrowStripSqueezesTheSliderWithinItsLimitsAndPianoRollHidesThePopUp) {
    const std::string sound = tone("a.wav", 0.5);
    LibraryPreviewPane pane;
    pane.show();
    pane.showPreview(sound);
    // At 420 points even the narrowest slider leaves no room, and the pop-up keeps its 72 points.
    struct Case { int width; bool squeezed; bool popUpFits; };
    for (const Case c : {Case{1200, false, true}, Case{640, true, true}, Case{420, true, false}}) {
        SCOPED_TRACE(c.width);
        pane.resize(c.width, 200);
        ASSERT_EQ(pane.playControlsEnclosingView()->width(), c.width);
        EXPECT_GE(pane.volumeSlider()->width(), 70);
        EXPECT_GE(pane.previewModePopUp()->width(), 72);
        EXPECT_LE(pane.previewModePopUp()->width(), 120);
        EXPECT_EQ(pane.volumeSlider()->width() < 160, c.squeezed);
        EXPECT_EQ(pane.volumeIcon()->x(), 344 - (160 - pane.volumeSlider()->width()));
        // Right to left: loop button, keyboard button, counter, 8 points apart, none overlapping.
        EXPECT_EQ(pane.loopButton()->geometry().right() + 1, c.width - 8);
        EXPECT_EQ(pane.hexKeyboardButton()->geometry().right() + 1, pane.loopButton()->x() - 8);
        EXPECT_EQ(pane.previewCounter()->geometry().right() + 1, pane.hexKeyboardButton()->x() - 8);
        EXPECT_EQ(pane.previewModePopUp()->geometry().right() + 1 <= pane.previewCounter()->x() - 8, c.popUpFits);
    }
    QWidget pianoRoll(&pane);
    pianoRoll.show();
    pane.setInlinePianoRoll(&pianoRoll);
    EXPECT_FALSE(pane.previewModePopUp()->isVisible());
    EXPECT_EQ(pane.volumeSlider()->width(), 160);
}

TEST_F(LibraryPreviewPaneTest, ZoomButtonsStopAtOneAndTen) {
    const std::string sound = tone("a.wav", 0.5);
    LibraryPreviewPane pane;
    pane.resize(800, 240);
    pane.show();
    pane.setPreviewMode(1);
    pane.showPreview(sound);
    ASSERT_TRUE(waitFor([&] { return pane.audioQuickPreview()->spectrogramVerticalZoomFactor() > 0; }));
    for (int i = 0; i < 12; ++i) pane.zoomVerticallyIn();
    EXPECT_EQ(pane.audioQuickPreview()->spectrogramVerticalZoomFactor(), 10u);
    EXPECT_FALSE(pane.verticalZoomInButton()->isEnabled());
    EXPECT_TRUE(pane.verticalZoomOutButton()->isEnabled());
    for (int i = 0; i < 12; ++i) pane.zoomVerticallyOut();
    EXPECT_EQ(pane.audioQuickPreview()->spectrogramVerticalZoomFactor(), 1u);
    EXPECT_TRUE(pane.verticalZoomInButton()->isEnabled());
    EXPECT_FALSE(pane.verticalZoomOutButton()->isEnabled());
}

TEST_F(LibraryPreviewPaneTest, TimeCounterReadsThePreviewPlayer) {
    const std::string sound = tone("a.wav", 3);
    LibraryPreviewPane pane;
    pane.showPreview(sound);
    ASSERT_TRUE(waitFor([&] { return pane.audioQuickPreview()->audioPlayerDuration() > 0; }));
    for (double seconds : {1.5, 0.25}) {
        pane.audioQuickPreview()->audioPlayerSetCurrentTime(seconds);
        pane.previewCounter()->tick();
        EXPECT_NEAR(pane.previewCounter()->counter().time(), pane.audioQuickPreview()->audioPlayerCurrentTime(), 1e-6);
        EXPECT_NEAR(pane.previewCounter()->counter().time(), seconds, 0.05);
    }
}

// Each picture scope on a fixture chosen so that its picture has one telling feature.
TEST_F(LibraryPreviewPaneTest, EveryPictureScopeDrawsItsFixture) {
    tone("a440.wav", 1);             // mono-like: L = R
    tone("left.wav", 1, 0.8, 0.1);   // leans left
    tone("opposed.wav", 1, 0.5, -0.5);  // R = −L
    LibraryPreviewPane pane;
    pane.resize(800, 260);
    pane.show();
    auto pictureOf = [&](int scope, const char* file) {
        pane.setPreviewMode(scope);
        pane.showPreview((folder_ / file).string());
        MixPicturePanel* panel = pane.previewPictures()[scope - 2];
        EXPECT_TRUE(waitFor([&] { return panel->pictureReady(); }));
        EXPECT_TRUE(panel->isVisible());
        return panel->grab().toImage().scaled(640, 160);
    };
    const int mid = 80;
    {
        SCOPED_TRACE("Chroma: A is the brightest pitch-class row");
        const QImage image = pictureOf(2, "a440.wav");
        int best = -1, bestLit = -1;
        for (int pc = 0; pc < 12; ++pc) {
            const int lit = litPixels(image, 160 - (pc + 1) * 160 / 12 + 3, 160 - pc * 160 / 12 - 3);
            if (lit > bestLit) bestLit = lit, best = pc;
        }
        EXPECT_EQ(best, 9);
    }
    {
        SCOPED_TRACE("Loudness: a steady tone fills the lower part, −6 dB leaves the top dark");
        const QImage image = pictureOf(3, "a440.wav");
        EXPECT_GT(litPixels(image, 150, 160), 640 * 10 * 9 / 10);
        EXPECT_EQ(litPixels(image, 0, 10), 0);
    }
    {
        SCOPED_TRACE("Stereo: equal channels make one vertical line");
        const QImage image = pictureOf(4, "a440.wav");
        int offCentre = 0, onCentre = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 640; ++x)
                if (!isGround(image.pixel(x, y))) (std::abs(x - 320) <= 2 ? onCentre : offCentre)++;
        EXPECT_GT(onCentre, 40);
        EXPECT_EQ(offCentre, 0);
    }
    {
        SCOPED_TRACE("Balance: a left-leaning sound draws below the centre line");
        const QImage image = pictureOf(5, "left.wav");
        EXPECT_GT(litPixels(image, mid + 5, 160), 640 * 20);
        EXPECT_EQ(litPixels(image, 0, mid - 2), 0);
    }
    {
        SCOPED_TRACE("Field: opposed channels correlate at −1 and draw below the centre");
        const QImage image = pictureOf(6, "opposed.wav");
        EXPECT_GT(litPixels(image, mid + 5, 155), 640 * 40);
        EXPECT_EQ(litPixels(image, 0, mid - 2), 0);
    }
    {
        SCOPED_TRACE("Squeezed: the envelope is symmetric about the centre");
        const QImage image = pictureOf(7, "a440.wav");
        const int above = litPixels(image, 0, mid), below = litPixels(image, mid, 160);
        EXPECT_GT(above, 640 * 40);
        EXPECT_NEAR(above, below, 640 * 3);
    }
    {
        SCOPED_TRACE("Waterfall: lines are drawn");
        const QImage image = pictureOf(8, "a440.wav");
        EXPECT_GT(litPixels(image, 0, 160), 640 * 8);
    }
}

TEST_F(LibraryPreviewPaneTest, WaveformAndSpectrogramScopesDrawTheFixtureInTheQuickPreview) {
    const std::string sound = tone("a440.wav", 1, 0.8, 0.8);
    LibraryPreviewPane pane;
    pane.resize(800, 260);
    pane.show();
    std::vector<QImage> shots;
    for (int scope : {0, 1}) {
        SCOPED_TRACE(scope);
        pane.setPreviewMode(scope);
        pane.showPreview(sound);
        px::PXQuickPreviewView* preview = pane.audioQuickPreview();
        ASSERT_TRUE(waitFor([&] { return preview->drawMode() == px::PXPreviewDrawModeRendered; }));
        EXPECT_EQ(preview->waveformStyle(), scope == 0 ? 1 : 0);
        const QImage image = preview->grab().toImage();
        // The middle of the sound is drawn: its column holds more than one colour.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) colours.insert(image.pixel(image.width() / 2, y));
        EXPECT_GT(colours.size(), 3u);
        shots.push_back(image);
    }
    EXPECT_NE(shots[0], shots[1]) << "the two styles draw differently";
}

TEST_F(LibraryPreviewPaneTest, TransportImagesFollowTheScheme) {
    const HiveScheme& scheme = HiveScheme::current();
    struct Case { const char* symbol; double size; QSize image; QColor fill; QColor tint; };
    const Case cases[] = {
        {"arrow.right.to.line", 26, QSize(25, 28), QColor(26, 36, 56), QColor(234, 244, 255)},
        {"play.fill", 30, QSize(29, 32), QColor(36, 50, 74), scheme.motion},
        {"stop.fill", 30, QSize(29, 32), scheme.motion, scheme.onMotion},
        {"pianokeys", 26, QSize(25, 28), QColor(26, 36, 56), QColor(234, 244, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const QImage image = transportBadgeImage(c.symbol, c.size, c.fill, std::nullopt, c.tint);
        EXPECT_EQ(image.size(), c.image);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the hexagon";
        EXPECT_EQ(QColor(image.pixel(c.image.width() / 2, 3)), c.fill) << "the hexagon near its top point";
        bool tinted = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) tinted |= QColor(image.pixel(x, y)) == c.tint;
        EXPECT_TRUE(tinted) << "the symbol is drawn in its tint";
    }
}

TEST_F(LibraryPreviewPaneTest, PictureScopeWithoutASoundShowsAnEmptyPanel) {
    LibraryPreviewPane pane;
    pane.setPreviewMode(3);
    pane.showSelection({});
    EXPECT_EQ(pane.previewPictures()[1]->url(), std::nullopt);
    EXPECT_TRUE(pane.previewPictures()[1]->pictureReady());
    EXPECT_TRUE(pane.previewPictures()[1]->picture().isNull());
}

}  // namespace
}  // namespace tl
