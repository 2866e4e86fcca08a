#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Queue.h"
#include "px/PXAudioCursorWindow.h"
#include "px/PXAudioPlayer.h"
#include "px/PXQuickPreviewView.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

using namespace px;
namespace fs = std::filesystem;

namespace {

// A mono 16-bit WAV of quiet noise-free ramps, `frames` long at 44.1 kHz.
void writeSound(const fs::path& path, uint32_t frames) {
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) samples[i] = int16_t(8000 * std::sin(2 * M_PI * 220.0 * i / 44100));
    const uint32_t dataBytes = frames * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

void mouse(QWidget& view, QEvent::Type type, double x, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(x, 60), view.mapToGlobal(QPointF(x, 60)), Qt::LeftButton, buttons, modifiers);
    QCoreApplication::sendEvent(&view, &event);
}

void drag(QWidget& view, double from, std::initializer_list<double> through, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(view, QEvent::MouseButtonPress, from, modifiers);
    double last = from;
    for (double x : through) mouse(view, QEvent::MouseMove, last = x, modifiers);
    mouse(view, QEvent::MouseButtonRelease, last, modifiers);
}

struct PXQuickPreviewViewPlaybackTest : ::testing::Test {
    void SetUp() override {
        tl::test::application();
        PXQuickPreviewView::setIntrinsicLinearSizeForTesting(2560);
    }
    // A shown 524 × 124 view (area 500 points wide at x 12) with the sound loaded and rendered.
    void load(PXQuickPreviewView& view, uint32_t frames) {
        const fs::path sound = folder.path() / ("sound" + std::to_string(frames) + ".wav");
        writeSound(sound, frames);
        view.resize(524, 124);
        view.show();
        view.setSoundWithFilename(sound.string());
        ASSERT_TRUE(tl::runMainQueueUntil([&] { return view.drawMode() == PXPreviewDrawModeRendered; },
                                          std::chrono::seconds(20)));
    }
    tl::test::TempFolder folder;
};

}  // namespace

TEST(PXQuickPreviewViewVolume, MapsTheSettingToADecibelGain) {
    struct Case {
        double setting;
        double gain;
    };
    const Case cases[] = {{1.0, 1.0}, {2.0, 1.0}, {0.75, std::pow(10.0, -6 / 20.0)}, {0.5, std::pow(10.0, -12 / 20.0)},
                          {0.25, std::pow(10.0, -36 / 20.0)}, {0.001, std::pow(10.0, -59.904 / 20.0)}, {0.0, 0.0}, {-1.0, 0.0}};
    for (const auto& c : cases) EXPECT_NEAR(PXQuickPreviewView::volumeGain(c.setting), c.gain, 1e-6) << c.setting;
}

TEST_F(PXQuickPreviewViewPlaybackTest, AClickSetsThePlayPositionAndKeysSetTheRate) {
    PXQuickPreviewView view;
    EXPECT_FALSE(view.audioPlayerIsPlaying());
    EXPECT_EQ(view.audioPlayerCurrentTime(), 0);
    load(view, 441000);
    EXPECT_TRUE(view.audioPlayerIsLooping());
    mouse(view, QEvent::MouseButtonPress, 12 + 250);
    mouse(view, QEvent::MouseButtonRelease, 12 + 250);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_NEAR(view.audioPlayerCurrentTime(), 5.0, 1e-6);

    view.audioPlayerSetKey(24);
    EXPECT_FLOAT_EQ(view.audioPlayer()->varispeedRate(), 2.0f);
    view.audioPlayerSetKey(0);
    EXPECT_FLOAT_EQ(view.audioPlayer()->varispeedRate(), 0.5f);

    view.audioPlayerSetVolume(0.75);
    EXPECT_NEAR(view.audioPlayer()->volume(), 0.501, 0.001);
    EXPECT_EQ(view.audioPlayerVolume(), 0.75);
}

TEST_F(PXQuickPreviewViewPlaybackTest, DragsMakeAndEditSelections) {
    PXQuickPreviewView view;
    load(view, 441000);
    const uint32_t points = view.previewFloatsLinearSize();
    const auto point = [&](double x) { return int64_t(std::floor(x * points / 500)); };

    drag(view, 12 + 100, {12 + 150, 12 + 200});
    ASSERT_TRUE(view.hasSelection());
    EXPECT_EQ(view.selectionStartLocation(), point(100));
    EXPECT_EQ(view.selectionEndLocation(), point(200));
    EXPECT_TRUE(view.selectionView()->isVisible());
    EXPECT_NEAR(view.hitPos(), view.absoluteSelectionStartLocation(), 1e-9);

    // Back over the start: the edges swap.
    drag(view, 12 + 100, {12 + 150, 12 + 50});
    EXPECT_EQ(view.selectionStartLocation(), point(50));
    EXPECT_EQ(view.selectionEndLocation(), point(100));

    // Shift moves the nearer edge; control clears and a drag starts anew.
    drag(view, 12 + 90, {}, Qt::ShiftModifier);
    EXPECT_EQ(view.selectionStartLocation(), point(50));
    EXPECT_EQ(view.selectionEndLocation(), point(90));
    drag(view, 12 + 300, {12 + 320}, Qt::ControlModifier);
    EXPECT_EQ(view.selectionStartLocation(), point(300));
    EXPECT_EQ(view.selectionEndLocation(), point(320));

    // A selection no wider than the channel count vanishes on release.
    drag(view, 12 + 400, {12 + 400});
    EXPECT_FALSE(view.hasSelection());
    EXPECT_FALSE(view.selectionView()->isVisible());

    // A press in the left margin selects from the sound's start, never a huge position.
    drag(view, 4, {12 + 20});
    EXPECT_EQ(view.selectionStartLocation(), 0);
    EXPECT_EQ(view.selectionEndLocation(), point(20));
}

TEST_F(PXQuickPreviewViewPlaybackTest, ShortSoundsTakeNoSelection) {
    PXQuickPreviewView view;
    load(view, 4410);
    drag(view, 12 + 10, {12 + 100, 12 + 200});
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(PXQuickPreviewViewPlaybackTest, TheCursorFollowsPlaybackUnlessDisabled) {
    PXQuickPreviewView view;
    load(view, 441000);
    view.moveCursor(5.0);
    ASSERT_TRUE(view.cursorShowing());
    const QPoint origin = view.mapToGlobal(QPoint(12, 12));
    EXPECT_EQ(view.cursorWindow()->pos().x(), origin.x() + 250 - 1);
    view.setCursorCovered(true);
    EXPECT_FALSE(view.cursorShowing());
    view.setCursorCovered(false);
    EXPECT_TRUE(view.cursorShowing());

    view.disablePlaybackCursor();
    view.moveCursor(2.0);
    view.audioPlayerPlay();
    EXPECT_FALSE(view.cursorShowing());
    view.audioPlayerPause();
}

TEST_F(PXQuickPreviewViewPlaybackTest, PlayerReportsReachTheDelegateAndReloadKeepsPlaying) {
    struct Recorder : PXQuickPreviewViewDelegate {
        int plays = 0, stops = 0;
        void quickPreviewViewAudioPlayerDidLoop(PXQuickPreviewView*, int64_t) override {}
        void quickPreviewViewAudioPlayerDidPlay(PXQuickPreviewView*) override { ++plays; }
        void quickPreviewViewAudioPlayerDidStop(PXQuickPreviewView*) override { ++stops; }
    };
    auto recorder = std::make_shared<Recorder>();
    PXQuickPreviewView view;
    view.setDelegate(recorder);
    load(view, 441000);
    view.audioPlayerSetCurrentTime(3.0);
    view.audioPlayerPlay();
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return recorder->plays > 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(view.audioPlayerIsPlaying());
    // The counter loop moves the cursor along while it plays.
    const int startX = view.cursorWindow()->pos().x();
    EXPECT_TRUE(tl::runMainQueueUntil([&] { return view.cursorWindow()->pos().x() > startX; }, std::chrono::seconds(3)));

    view.setWaveformStyle(0);
    view.disableProgressIndicator();
    view.reloadWaveform();
    EXPECT_TRUE(view.audioPlayerIsPlaying());
    EXPECT_GE(view.audioPlayerCurrentTime(), 3.0);
    view.audioPlayerPause();
    const int stopsBefore = recorder->stops;
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return recorder->stops > stopsBefore; }, std::chrono::seconds(5)));
    EXPECT_FALSE(view.audioPlayerIsPlaying());
}

TEST_F(PXQuickPreviewViewPlaybackTest, TheViewSurvivesItsWindowDeletingTheCursorFirst) {
    auto* window = new QWidget;
    window->resize(600, 200);
    auto* view = new PXQuickPreviewView(window);
    window->show();
    load(*view, 44100);
    view->moveCursor(0.5);
    ASSERT_TRUE(view->cursorShowing());
    // The window owns both the view and, while attached, the cursor window; either may go first.
    delete view->cursorWindow();
    EXPECT_EQ(view->cursorWindow(), nullptr);
    EXPECT_FALSE(view->cursorShowing());
    view->moveCursor(0.7);
    delete window;
}
