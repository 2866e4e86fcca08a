#include <gtest/gtest.h>

#include <QImage>

#include "midi/MIDIFile.h"
#include "midi/MIDIPreviewPlayer.h"
#include "support/MIDIBytes.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/widgets/MIDIPianoRollGeometry.h"
#include "ui/widgets/MIDIPianoRollView.h"

using namespace tl::test::midi;

namespace {

tl::MIDINote note(int pitch, int channel = 0, int track = 0, double start = 0, double duration = 1, int velocity = 100) {
    return tl::MIDINote{track, channel, pitch, velocity, start, duration};
}

// Counts the pixels of an image that differ from the roll's background.
int paintedPixels(const QImage& image) {
    const QRgb background = QColor::fromRgbF(0.09f, 0.09f, 0.09f).rgb();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) painted += image.pixel(x, y) != background;
    return painted;
}

}  // namespace

TEST(MIDIPianoRollGeometry, PitchRangeLeavesAirAndIsAtLeastAnOctave) {
    struct Case { const char* name; std::vector<tl::MIDINote> notes; tl::PianoRollPitchRange range; };
    const Case cases[] = {
        {"all middle C", {note(60), note(60)}, {54, 66}},
        {"bottom of the range", {note(0), note(1)}, {0, 7}},
        {"top of the range", {note(126), note(127)}, {119, 127}},
        {"wide enough already", {note(40), note(70)}, {38, 72}},
        {"drums are left out", {note(30), note(80), note(36, 9), note(90, 9)}, {28, 82}},
        {"drums only", {note(36, 9), note(60, 9)}, {34, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tl::pianoRollPitchRange(c.notes), c.range);
    }
}

TEST(MIDIPianoRollGeometry, NotesGridAndOctaveLinesInPoints) {
    const tl::PianoRollGeometry geometry{QSizeF(400, 240), {36, 84}, 16};  // 5 points a semitone, 25 a beat
    EXPECT_DOUBLE_EQ(geometry.rowHeight(), 5);
    EXPECT_DOUBLE_EQ(geometry.pointsPerBeat(), 25);
    EXPECT_EQ(geometry.noteRect(note(60, 0, 0, 2, 0.5)), QRectF(50, 240 - 24 * 5 - 4, 12.5, 4));
    EXPECT_EQ(geometry.noteRect(note(36, 0, 0, 0, 0.01))->width(), 1.5);  // never thinner than 1.5
    EXPECT_EQ(geometry.noteRect(note(85)), std::nullopt);
    EXPECT_EQ(geometry.octaveLineYs(), (std::vector<double>{240, 180, 120, 60, 0}));
    EXPECT_EQ(geometry.gridLineXs(), (std::vector<double>{100, 200, 300}));
    EXPECT_TRUE((tl::PianoRollGeometry{QSizeF(400, 240), {36, 84}, 800}).gridLineXs().empty());
    EXPECT_EQ((tl::PianoRollGeometry{QSizeF(400, 240), {36, 84}, 799}).gridLineXs().size(), 199u);
    // A narrow range of a low view: bars are at least 1.5 points high.
    EXPECT_DOUBLE_EQ((tl::PianoRollGeometry{QSizeF(400, 20), {0, 127}, 1}).barHeight(), 1.5);

    EXPECT_DOUBLE_EQ(tl::pianoRollNoteOpacity(127), 1.0);
    EXPECT_DOUBLE_EQ(tl::pianoRollNoteOpacity(0), 0.42);
}

TEST(MIDIPianoRollGeometry, PlayheadFollowsThePreviewClock) {
    EXPECT_EQ(tl::pianoRollPlayheadBeats(120, 1.0), 2.0);
    EXPECT_EQ(tl::pianoRollPlayheadBeats(90, 1.0), 1.5);
    EXPECT_EQ(tl::pianoRollPlayheadBeats(120, 0.0), std::nullopt);
    EXPECT_EQ(tl::pianoRollPlayheadBeats(120, std::nullopt), std::nullopt);
    // 400 points over 16 beats: a beat is 25 points, so a point is 0.04 beat.
    EXPECT_FALSE(tl::pianoRollPlayheadMoved(1.0, 1.03, 400, 16));
    EXPECT_TRUE(tl::pianoRollPlayheadMoved(1.0, 1.05, 400, 16));
    EXPECT_TRUE(tl::pianoRollPlayheadMoved(std::nullopt, 0.001, 400, 16));
    EXPECT_TRUE(tl::pianoRollPlayheadMoved(0.001, std::nullopt, 400, 16));
    EXPECT_FALSE(tl::pianoRollPlayheadMoved(std::nullopt, std::nullopt, 400, 16));
}

TEST(MIDIPianoRollGeometry, BadgeSumsTheFileUp) {
    tl::MIDIFileData data;
    data.tempoBPM = 119.6;
    data.timeSignature = "6/8";
    data.notes = {note(60, 0, 0), note(62, 0, 2), note(36, 9, 2)};
    EXPECT_EQ(tl::pianoRollBadgeText(data), "120 BPM  \u00B7  6/8  \u00B7  3 notes  \u00B7  2 tracks  \u00B7  has drums");
    data.tempoBPM.reset();
    data.timeSignature.reset();
    data.notes = {note(60, 0, 3)};
    EXPECT_EQ(tl::pianoRollBadgeText(data), "1 notes  \u00B7  1 track");
}

TEST(MIDIPianoRollView, LoadsAFileAndFallsBackToThePlaceholder) {
    tl::test::application();
    tl::test::TempFolder folder;
    // Half a beat of middle C and a drum hit, at 90 BPM.
    tl::test::writeText(folder / "short.mid", header(1) + chunk(tempo(90) + on(0, 60) + off(48, 60) + on(0, 36, 100, 9) + off(10, 36, 9)));
    tl::test::writeText(folder / "broken.mid", "not a MIDI file at all");

    tl::MIDIPianoRollView roll;
    EXPECT_EQ(roll.lowPitch(), 36);
    EXPECT_EQ(roll.highPitch(), 84);
    roll.resize(200, 30);
    roll.show();
    const int placeholder = paintedPixels(roll.grab().toImage());
    EXPECT_GT(placeholder, 0);  // the sentence is drawn

    ASSERT_TRUE(roll.load(folder / "short.mid"));
    EXPECT_EQ(roll.lowPitch(), 54);
    EXPECT_EQ(roll.highPitch(), 66);
    EXPECT_EQ(roll.lengthBeats(), 1);
    roll.resize(300, 120);
    const QImage shown = roll.grab().toImage();
    ASSERT_TRUE(roll.notesImage());
    EXPECT_EQ(roll.notesImageSize(), QSize(300, 120));
    // The middle C bar starts at the left edge, half way up, in the first track's blue.
    const QColor bar = shown.pixelColor(60, 60 - 4);
    EXPECT_GT(bar.blue(), bar.red());
    roll.resize(320, 120);
    EXPECT_FALSE(roll.notesImage());  // a new size draws a new picture
    roll.grab();
    EXPECT_EQ(roll.notesImageSize(), QSize(320, 120));

    EXPECT_FALSE(roll.load(folder / "broken.mid"));
    EXPECT_EQ(roll.data(), nullptr);
    EXPECT_FALSE(roll.load(folder / "missing.mid"));
    roll.resize(200, 4);
    EXPECT_EQ(paintedPixels(roll.grab().toImage()), 0);  // too small for anything but the background
}

TEST(MIDIPianoRollView, PlayheadMovesWithThePreviewAtTheFilesTempo) {
    tl::test::application();
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "song.mid", header(1) + chunk(tempo(90) + on(0, 60) + off(96, 60) + on(0, 62) + off(127, 62)));
    tl::MIDIPianoRollView roll;
    roll.resize(400, 100);
    roll.show();
    ASSERT_TRUE(roll.load(folder / "song.mid"));
    roll.startPlayhead();
    EXPECT_TRUE(roll.isPlayheadRunning());

    double seconds = 0;
    tl::MIDIPreviewPlayer& player = tl::MIDIPreviewPlayer::shared();
    player.fallbackPosition = [&seconds] { return seconds; };
    roll.playheadTick(90);
    EXPECT_EQ(roll.playheadBeats(), std::nullopt);  // position 0: no playhead
    seconds = 1;
    roll.playheadTick(90);
    EXPECT_EQ(roll.playheadBeats(), 1.5);
    seconds = 1.0001;  // far less than a point
    roll.playheadTick(90);
    EXPECT_EQ(roll.playheadBeats(), 1.5);
    player.fallbackPosition = nullptr;
    roll.playheadTick(90);
    EXPECT_EQ(roll.playheadBeats(), std::nullopt);

    seconds = 1;
    player.fallbackPosition = [&seconds] { return seconds; };
    roll.playheadTick(90);
    ASSERT_TRUE(roll.playheadBeats());
    roll.stopPlayhead();
    EXPECT_FALSE(roll.isPlayheadRunning());
    EXPECT_EQ(roll.playheadBeats(), std::nullopt);
    player.fallbackPosition = nullptr;
}
