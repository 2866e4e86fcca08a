#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/PXMP3Header.h"

using namespace px;
using namespace px::test;

TEST(PXMP3Header, ReadsTheTagsOfAnMp3) {
    tl::test::TempFolder folder;
    const auto path = writeFile(folder / "song.mp3",
                                mp3(40, id3Tag({{"TIT2", "Night Drive"}, {"TPE1", "The Band"}, {"TALB", "Roads"}, {"TCON", "Synthwave"}})));
    PXMP3Header header(path.string());
    EXPECT_TRUE(header.isValidMP3File());
    EXPECT_EQ(header.format(), fourCC("MPG3"));
    EXPECT_EQ(header.title(), "Night Drive");
    EXPECT_EQ(header.artist(), "The Band");
    EXPECT_EQ(header.album(), "Roads");
    EXPECT_EQ(header.propertyDictionary()["ID Tag"]["genre"], "Synthwave");
    EXPECT_TRUE(header.propertyDictionary()["ID Tag"].contains("approximate duration in seconds"));
    EXPECT_EQ(header.audioStreamBasicDescription().formatID, fourCC(".mp3"));
    EXPECT_EQ(header.audioStreamBasicDescription().sampleRate, 44100);
    EXPECT_EQ(header.audioStreamBasicDescription().framesPerPacket, 1152u);
    EXPECT_GT(header.packetCount(), 0u);
}

TEST(PXMP3Header, AnUntaggedMp3StillHasItsTechnicalKeys) {
    tl::test::TempFolder folder;
    PXMP3Header header(writeFile(folder / "plain.mp3", mp3(40)).string());
    EXPECT_FALSE(header.title().has_value());
    EXPECT_EQ(header.propertyDictionary()["Audio File Format"], fourCC("MPG3"));
    EXPECT_FALSE(header.propertyDictionary().empty());

    PXMP3Header notSound(writeFile(folder / "fake.mp3", text("ID3 but nothing else")).string());
    EXPECT_FALSE(notSound.isValidMP3File());
    EXPECT_TRUE(notSound.propertyDictionary().empty());
    PXMP3Header wave(writeFile(folder / "a.wav", wav()).string());
    EXPECT_FALSE(wave.isValidMP3File());
}
