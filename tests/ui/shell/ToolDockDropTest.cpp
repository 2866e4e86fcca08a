// Sound files dropped on the dock's buttons: only sound files count, and each lands in its room:
// lanes of the Tracks set (at most 64), the DJ decks and crate A, or source cards on the Devur
// canvas; the room then comes forward.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdint>
#include <fstream>

#include "devur/FlowGraph.h"
#include "dj/DJEngine.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "tracks/AssemblyLog.h"
#include "ui/shell/ToolDock.h"
#include "ui/shell/ToolDockButton.h"
#include "ui/shell/ToolDockView.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit WAV of `frames` silent frames at `rate`.
fs::path writeWav(const fs::path& path, uint32_t rate, uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    const std::string silence(frames * 2, '\0');
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
    return path;
}

struct Dock {
    QApplication& app = test::application();  // before any widget
    QMainWindow window;
    test::TempFolder folder;

    Dock() {
        window.setCentralWidget(new QWidget);
        auto* library = new QWidget(window.centralWidget());
        window.resize(1400, 900);
        window.show();
        ToolDock::installIn(window, *library);
    }
    fs::path sound(const std::string& name, uint32_t frames = 4000) { return writeWav(folder.path() / name, 8000, frames); }
};

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(ToolDockDrop, OnlySoundFilesCountWhateverTheirLetterCase) {
    const std::vector<fs::path> dropped = {"/a/one.WAV", "/a/notes.txt", "/a/two.aiff", "/a/three.Flac", "/a/clip.mp4",
                                           "/a/noext", "/a/four.m4a", "/a/five.ogg", "/a/six.opus"};
    EXPECT_EQ(ToolDock::audioFileFilter(dropped),
              (std::vector<fs::path>{"/a/one.WAV", "/a/two.aiff", "/a/three.Flac", "/a/clip.mp4", "/a/four.m4a",
                                     "/a/five.ogg"}));
    Dock dock;
    EXPECT_FALSE(ToolDock::acceptDrop({"/a/notes.txt"}, "tracks"));
    EXPECT_FALSE(ToolDock::acceptDrop({}, "tracks"));
    for (const char* id : {"library", "midi", "instruments", "vessa", "spiral"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ToolDock::acceptDrop({dock.sound("x.wav")}, id));
    }
    // Without the Library view the explorer cannot take sounds.
    EXPECT_FALSE(ToolDock::acceptDrop({dock.sound("x.wav")}, "phylo"));
    settle();
    EXPECT_TRUE(AssemblyLog::shared().tracks.empty());
    EXPECT_EQ(ToolDockModel::shared().current(), Room::library);
}

TEST(ToolDockDrop, TracksGainsALanePerFileWithItsLength) {
    Dock dock;
    const fs::path half = dock.sound("half second.wav", 4000);
    const fs::path broken = dock.folder.path() / "broken.wav";
    test::writeText(broken, "not audio");
    EXPECT_TRUE(ToolDock::acceptDrop({half, broken}, "tracks"));
    EXPECT_EQ(ToolDockModel::shared().current(), Room::tracks);
    // The lanes are appended after the drop has returned.
    EXPECT_TRUE(AssemblyLog::shared().tracks.empty());
    settle();
    const auto& lanes = AssemblyLog::shared().tracks;
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].name, "half second.wav");
    EXPECT_EQ(lanes[0].path, half.string());
    EXPECT_DOUBLE_EQ(lanes[0].duration, 0.5);
    EXPECT_DOUBLE_EQ(lanes[0].gain, 1);
    EXPECT_EQ(lanes[1].name, "broken.wav");
    EXPECT_DOUBLE_EQ(lanes[1].duration, 0);  // unreadable, still a lane
    EXPECT_NE(lanes[0].id, lanes[1].id);
    EXPECT_EQ(lanes[0].id.size(), 36u);
}

TEST(ToolDockDrop, TracksStopsAtSixtyFourLanesWithANoticePerRefusedFile) {
    Dock dock;
    AssemblyLog& set = AssemblyLog::shared();
    const std::string notice = "this set has 64 lanes, the most playback supports — consolidate or remove one first";
    struct Case { size_t lanesBefore; size_t lanesAfter; };
    for (const Case c : {Case{63, 64}, Case{64, 64}}) {
        SCOPED_TRACE(c.lanesBefore);
        set.tracks.assign(c.lanesBefore, AssemblyTrack{});
        set.notice.clear();
        ToolDock::select(Room::library, false);
        EXPECT_TRUE(ToolDock::acceptDrop({dock.sound("a.wav"), dock.sound("b.wav"), dock.sound("c.wav")}, "tracks"));
        settle();
        EXPECT_EQ(set.tracks.size(), c.lanesAfter);
        EXPECT_EQ(set.notice, notice);
        EXPECT_EQ(ToolDockModel::shared().current(), Room::tracks);  // the room comes forward all the same
        if (c.lanesBefore == 63) EXPECT_EQ(set.tracks.back().name, "a.wav");  // the first file takes lane 64
    }
}

TEST(ToolDockDrop, DJFillsEmptyDecksThenCrateA) {
    Dock dock;
    DJEngine& dj = DJEngine::shared();
    const fs::path one = dock.sound("one.wav"), two = dock.sound("two.wav"), three = dock.sound("three.wav");
    EXPECT_TRUE(ToolDock::acceptDrop({one, two, three}, "dj"));
    EXPECT_EQ(dj.deckA.url, one);
    EXPECT_EQ(dj.deckB.url, two);
    EXPECT_EQ(dj.crate(0), std::vector<fs::path>{three});
    EXPECT_EQ(ToolDockModel::shared().current(), Room::dj);

    // Deck A loaded and deck B empty: one file goes to deck B. A file already in the crate, or
    // one that is gone, is not added again.
    dj.deckB.url.reset();
    const fs::path four = dock.sound("four.wav");
    EXPECT_TRUE(ToolDock::acceptDrop({four, three, dock.folder.path() / "gone.wav"}, "dj"));
    EXPECT_EQ(dj.deckA.url, one);
    EXPECT_EQ(dj.deckB.url, four);
    EXPECT_EQ(dj.crate(0), std::vector<fs::path>{three});
}

TEST(ToolDockDrop, ADeckThatCannotLoadItsFileLeavesTheNextFileForTheNextStep) {
    Dock dock;
    DJEngine& dj = DJEngine::shared();
    const fs::path broken = dock.folder.path() / "broken.wav";
    test::writeText(broken, "not audio");
    const fs::path good = dock.sound("good.wav");
    EXPECT_TRUE(ToolDock::acceptDrop({broken, good}, "dj"));
    EXPECT_FALSE(dj.deckA.url.has_value());
    EXPECT_EQ(dj.deckB.url, good);
    EXPECT_TRUE(dj.crate(0).empty());
}

TEST(ToolDockDrop, DevurPlacesASourceCardPerFileTwoGridStepsApart) {
    Dock dock;
    const fs::path a = dock.sound("a.wav"), b = dock.sound("b.wav"), c = dock.sound("c.wav");
    EXPECT_TRUE(ToolDock::acceptDrop({a, b, c}, "nodes"));
    const auto& cards = FlowGraph::shared().nodes;
    ASSERT_EQ(cards.size(), 3u);
    const std::vector<std::pair<double, double>> expected = {{80, 120}, {140, 260}, {200, 400}};
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards[i].kind, FlowKind::source);
        EXPECT_EQ(std::make_pair(cards[i].x, cards[i].y), expected[i]);
    }
    EXPECT_EQ(cards[0].fileURL, a);
    EXPECT_EQ(cards[2].fileURL, c);
    EXPECT_EQ(cards[0].name, "source");
    EXPECT_EQ(cards[1].name, "source 2");
    EXPECT_EQ(ToolDockModel::shared().current(), Room::nodes);
}

TEST(ToolDockDrop, FilesDroppedOnTheTracksButtonBecomeLanes) {
    Dock dock;
    settle();
    ToolDockButton* tracks = nullptr;
    for (ToolDockButton* button : static_cast<ToolDockView*>(ToolDock::dockView())->buttons())
        if (button->tool().id == "tracks") tracks = button;
    ASSERT_NE(tracks, nullptr);
    QMimeData files;
    // Only local files yield a path; the web address is left out.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dock.sound("kick.wav").string())),
                   QUrl("https://example.org/snare.wav")});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tracks, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tracks, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(tracks->isDropTargeted());
    settle();
    ASSERT_EQ(AssemblyLog::shared().tracks.size(), 1u);
    EXPECT_EQ(AssemblyLog::shared().tracks[0].name, "kick.wav");
    EXPECT_EQ(ToolDockModel::shared().current(), Room::tracks);
}

}  // namespace
}  // namespace tl
