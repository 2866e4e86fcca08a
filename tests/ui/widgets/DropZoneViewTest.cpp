// The drop zone: which dragged files it takes, what it says during a drag, and who gets the drop.
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <fstream>

#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/hive/HiveScheme.h"
#include "ui/widgets/DropZoneView.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// A playable 16-bit mono WAV of silence, whatever the file's name says.
void writeWave(const fs::path& path) {
    const uint32_t frames = 200, dataBytes = frames * 2;
    std::string bytes = "RIFF";
    auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    put32(36 + dataBytes);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(44100);
    put32(88200);
    put16(2);
    put16(16);
    bytes += "data";
    put32(dataBytes);
    bytes.append(dataBytes, '\0');
    std::ofstream(path, std::ios::binary) << bytes;
}

QMimeData* drag(const std::vector<fs::path>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    data->setUrls(urls);
    return data;
}

struct Library : DropZoneViewDelegate {
    std::vector<std::string> extensions{"wav", "AIF"};
    bool audio = false;
    bool ingesting = false;
    std::vector<std::vector<fs::path>> received;
    std::vector<std::string> acceptedFileExtensions() const override { return extensions; }
    bool acceptAudioFiles() const override { return audio; }
    bool isIngesting() const override { return ingesting; }
    void dropZoneDidReceive(const std::vector<fs::path>& urls) override { received.push_back(urls); }
};

TEST(DropZoneView, TakesFoldersAndListedOrAudioFilesThatExistInDragOrder) {
    test::TempFolder folder;
    fs::create_directories(folder / "Drums");
    test::writeText(folder / "kick.WAV", "x");
    test::writeText(folder / "snare.aif", "x");
    test::writeText(folder / "notes.txt", "x");
    writeWave(folder / "take.bin");
    const std::vector<fs::path> dragged{folder / "notes.txt", folder / "take.bin", folder / "kick.WAV",
                                        folder / "gone.wav",  folder / "Drums",    folder / "snare.aif"};
    struct Case {
        const char* name;
        std::vector<std::string> extensions;
        bool audio;
        std::vector<fs::path> taken;
    };
    const Case cases[] = {
        {"extensions in any case, folders always", {"wav", "AIF"}, false, {folder / "kick.WAV", folder / "Drums", folder / "snare.aif"}},
        // The audio-file test takes known sound extensions as they stand and looks inside the rest.
        {"audio files, whatever their name", {}, true, {folder / "take.bin", folder / "kick.WAV", folder / "Drums", folder / "snare.aif"}},
        {"nothing listed: folders only", {}, false, {folder / "Drums"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DropZoneView::filterDroppable(dragged, c.extensions, c.audio), c.taken);
    }
}

TEST(DropZoneView, DragStateFollowsTheDelegateAndTheDropReachesIt) {
    test::application();
    test::TempFolder folder;
    test::writeText(folder / "kick.wav", "x");
    test::writeText(folder / "notes.txt", "x");
    fs::create_directories(folder / "Loops");
    std::unique_ptr<QMimeData> sounds(drag({folder / "notes.txt", folder / "kick.wav", folder / "Loops"}));
    std::unique_ptr<QMimeData> text(drag({folder / "notes.txt", folder / "missing.wav"}));

    DropZoneView zone;
    Library library;
    zone.delegate = &library;
    EXPECT_TRUE(zone.evaluateDrag(sounds.get()));
    EXPECT_EQ(zone.dragState(), DropZoneView::DragState::accept);
    EXPECT_FALSE(zone.evaluateDrag(text.get()));
    EXPECT_EQ(zone.dragState(), DropZoneView::DragState::refuse);
    EXPECT_FALSE(zone.performDrop(text.get()));
    EXPECT_EQ(zone.dragState(), DropZoneView::DragState::none);

    // An analysis that starts while the drag lingers turns it busy; its drop fails.
    library.ingesting = true;
    EXPECT_FALSE(zone.evaluateDrag(sounds.get()));
    EXPECT_EQ(zone.dragState(), DropZoneView::DragState::busy);
    EXPECT_FALSE(zone.performDrop(sounds.get()));
    EXPECT_TRUE(library.received.empty());

    library.ingesting = false;
    EXPECT_TRUE(zone.performDrop(sounds.get()));
    ASSERT_EQ(library.received.size(), 1u);
    EXPECT_EQ(library.received[0], (std::vector<fs::path>{folder / "kick.wav", folder / "Loops"}));

    // Without a delegate, folders are still taken and the drop succeeds with nobody to receive it.
    zone.delegate = nullptr;
    EXPECT_TRUE(zone.performDrop(sounds.get()));
    std::unique_ptr<QMimeData> fileOnly(drag({folder / "kick.wav"}));
    EXPECT_FALSE(zone.evaluateDrag(fileOnly.get()));
}

// How many pixels of the picture differ from the colour.
int pixelsNot(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() != color.rgb()) ++count;
    return count;
}

TEST(DropZoneView, DrawsTheInvitationTheBorderAndTheStatusByState) {
    test::application();
    test::TempFolder folder;
    test::writeText(folder / "kick.wav", "x");
    std::unique_ptr<QMimeData> sounds(drag({folder / "kick.wav"}));
    Library library;
    DropZoneView zone;
    zone.delegate = &library;
    zone.resize(320, 200);
    const QColor ground = HiveScheme::current().ground;

    zone.showsInvitation = false;
    EXPECT_EQ(pixelsNot(zone.grab().toImage(), ground), 0) << "only the fill";
    zone.showsInvitation = true;
    const QImage invitation = zone.grab().toImage();
    EXPECT_GT(pixelsNot(invitation, ground), 200) << "icon and two lines of text";
    EXPECT_EQ(invitation.pixelColor(8, 100).rgb(), ground.rgb()) << "no border while idle";

    zone.evaluateDrag(sounds.get());
    const QImage accept = zone.grab().toImage();
    // The dashed border runs 6 points in, along the left edge; its first dash starts at the top.
    int accentOnLeft = 0;
    for (int y = 20; y < 180; ++y)
        if (accept.pixelColor(6, y).rgb() == HiveScheme::current().sound.rgb() ||
            accept.pixelColor(7, y).rgb() == HiveScheme::current().sound.rgb())
            ++accentOnLeft;
    EXPECT_GT(accentOnLeft, 40);
    EXPECT_LT(accentOnLeft, 140) << "dashed, not solid";

    library.ingesting = true;
    zone.evaluateDrag(sounds.get());
    const QImage busy = zone.grab().toImage();
    EXPECT_GT(pixelsNot(busy.copy(20, 90, 280, 20), ground), 20) << "the status line in the middle";
}

}  // namespace
}  // namespace tl
