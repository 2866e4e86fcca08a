#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/FourCharCode.h"
#include "px/PXAudioFileHeader.h"

using namespace px;
using namespace px::test;
using namespace std::string_literals;

TEST(PXAudioFileHeader, StoresTheTechnicalKeysOfAWav) {
    tl::test::TempFolder folder;
    // 16-bit stereo: 400 data bytes are 100 frames, so 100 packets.
    const auto path = writeFile(folder / "tone.wav", wav({}, {}, 400));
    PXAudioFileHeader header(path.string());
    ASSERT_EQ(header.getStreamDescriptionAndFormat(), 0);
    const auto& dictionary = header.propertyDictionary();
    EXPECT_EQ(dictionary["Audio File Format"], fourCC("WAVE"));
    EXPECT_EQ(dictionary["Audio Data Size"], 400u);
    EXPECT_EQ(dictionary["Audio Packet Size"], 100u);
    ASSERT_TRUE(dictionary["Audio Stream Basic Description"].is_binary());
    const auto& bytes = dictionary["Audio Stream Basic Description"].get_binary();
    ASSERT_EQ(bytes.size(), 40u);
    AudioStreamBasicDescription description;
    std::memcpy(&description, bytes.data(), 40);
    EXPECT_EQ(description.sampleRate, 44100);
    EXPECT_EQ(description.formatID, fourCC("lpcm"));
    EXPECT_EQ(description.channelsPerFrame, 2u);
    EXPECT_EQ(description.bitsPerChannel, 16u);
    EXPECT_EQ(description.bytesPerFrame, 4u);
    EXPECT_EQ(header.readHeader(), 0);
    EXPECT_EQ(header.writeHeader(), 0);
}

TEST(PXAudioFileHeader, ReadsChunksOfAReadOnlyFileWithoutWriteAccess) {
    tl::test::TempFolder folder;
    const auto path = writeFile(folder / "locked.wav", wav({{"odd ", text("abc")}, {"bext", text("hello")}}));
    ::chmod(path.c_str(), 0444);
    PXAudioFileHeader header(path.string());
    header.setLittleEndianFormatOnDisk(true);
    ASSERT_TRUE(header.openFile());
    EXPECT_EQ(header.posixLength(), std::filesystem::file_size(path));
    EXPECT_EQ(header.scanForChunkID(fourCC("bext")), 48u);
    uint8_t size[4];
    ASSERT_EQ(header.read(4, size), 4u);  // the position stands at the size field
    EXPECT_EQ(readLE32(size), 5u);
    const auto body = header.copyDataForChunkID(fourCC("bext"));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size, 5u);
    EXPECT_STREQ(body->text(), "hello");
    EXPECT_EQ(header.write(1, "x"), 0u);  // a reader never writes
    EXPECT_TRUE(header.closeFile());
    if (::geteuid() != 0) {
        EXPECT_FALSE(header.openFileForWriting());
    }
    EXPECT_EQ(header.openAudioFile(), 0);
    header.closeAudioFile();
}

TEST(PXAudioFileHeader, CopiesTheBytesPresentOfAChunkCutByTheEnd) {
    tl::test::TempFolder folder;
    Bytes file = wav();
    putText(file, "iXML");
    putLE32(file, 1000);
    putText(file, "<BWFXML>");
    const auto path = writeFile(folder / "cut.wav", file);
    PXAudioFileHeader header(path.string());
    header.setLittleEndianFormatOnDisk(true);
    ASSERT_TRUE(header.openFile());
    const auto body = header.copyDataForChunkID(fourCC("iXML"));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size, 8u);
    EXPECT_EQ(std::string(body->text()), "<BWFXML>");
    EXPECT_EQ(header.debugDumpChunkIDs(),
              (std::vector<std::string>{"Chunk: fmt , 16", "Chunk: data, 16", "Chunk: iXML, 1000"}));
}

TEST(PXAudioFileHeader, FilesItCannotDescribeAreNotOpened) {
    tl::test::TempFolder folder;
    const std::pair<const char*, Bytes> cases[] = {
        {"missing.wav", {}},
        {"chime.oga", text("OggS\0\2\0\0\0\0\0\0\0\0\0\0"s)},
        {"notes.txt", text("just some words, not a sound file")},
        {"Loop.rx2", text("FORM\0\0\0\x10REX2HEAD"s)},
        {"Take.sd2", Bytes(64, 0)},
        {"no-format.wav", riff({{"data", Bytes(8, 0)}})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto path = folder / name;
        if (!bytes.empty()) writeFile(path, bytes);
        PXAudioFileHeader header(path.string());
        EXPECT_NE(header.openAudioFile(), 0);
        EXPECT_FALSE(header.openFile());
        EXPECT_EQ(header.scanForChunkID(fourCC("data")), 0u);
        EXPECT_FALSE(header.propertyDictionary().contains("Audio File Format"));
    }
}

// A header held open for reading answers its chunk look-ups from one walk of the file; each answer
// must be the one a fresh walk gives, including where a walk ends early (an empty chunk, a header
// cut off by the end of the file) and past the most chunks one walk remembers.
TEST(PXAudioFileHeader, AHeldHeaderFindsWhatAFreshWalkFinds) {
    tl::test::TempFolder folder;
    Bytes cutOff = wav({{"odd ", text("abc")}});
    putText(cutOff, "bext");
    cutOff.push_back(7);  // two bytes of a four-byte size
    cutOff.push_back(0);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"padded and listed", wav({{"odd ", text("abc")}, {"bext", text("hello")}, {"LIST", text("INFOxxxx")}})},
        {"an empty chunk ends the walk", wav({{"junk", {}}, {"bext", text("hello")}})},
        {"size field cut off", cutOff},
        {"more chunks than one walk remembers",
         wav(std::vector<Chunk>(70000, Chunk{"junk", Bytes(2, 0)}), {{"bext", text("late")}})},
    };
    const char* ids[] = {"fmt ", "odd ", "junk", "bext", "LIST", "data", "none"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = writeFile(folder / "file.wav", c.file);
        const MemoryByteSource memory(c.file.data(), c.file.size());
        const ChunkScanner fresh(memory, true);
        PXAudioFileHeader header(path.string());
        header.setLittleEndianFormatOnDisk(true);
        header.holdOpenForReading(true);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(header.openFile());
            for (const char* id : ids) {
                SCOPED_TRACE(id);
                const auto expected = fresh.find(fourCC(id));
                EXPECT_EQ(header.scanForChunkID(fourCC(id)), expected ? expected->offset : 0u);
                const auto body = header.copyDataForChunkID(fourCC(id));
                ASSERT_EQ(body.has_value(), expected.has_value());
                if (body) EXPECT_EQ(body->size, expected->available);
            }
            EXPECT_TRUE(header.closeFile());
        }
        header.holdOpenForReading(false);
        EXPECT_FALSE(header.isFileOpen());
    }
}
