#include <gtest/gtest.h>

#include "library/AudioFileExtensions.h"
#include "library/AudioMetadataReader.h"
#include "LibraryFixtures.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
using px::test::wav;
using px::test::writeFile;

TEST(AudioMetadataReader, KindAndFieldsFollowTheFileNameAndItsChunks) {
    TempFolder folder;
    const Chunk bext{"bext", bextBody("Door slam", "Field Kit")};
    const Chunk ixml{"iXML", px::test::text("<BWFXML><PROJECT>Harbour</PROJECT><CATID>DOORWood</CATID></BWFXML>")};
    const Chunk acid{"acid", Bytes(24, 0)};
    // Four beats over 88,200 frames at 44.1 kHz: 120 beats per minute.
    const Chunk basc{"basc", appleLoopBasics(4)};
    Bytes cateBody(222, 0);
    for (size_t i = 0; i < 5; ++i) cateBody[4 + i] = static_cast<uint8_t>("Drums"[i]);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        AudioMetadataFormat format;
        std::map<std::string, std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"bext gives broadcast wave and only the chunk fields", "a.wav", wav({bext, infoTitle("Ignored")}),
         AudioMetadataFormat::broadcastWave, {{"Description", "Door slam"}, {"Originator", "Field Kit"}}, {"title"}},
        {"iXML alone counts as broadcast wave", "b.wav", wav({ixml}), AudioMetadataFormat::broadcastWave,
         {{"Project", "Harbour"}, {"UCS CatID", "DOORWood"}}, {"PROJECT", "CATID"}},
        {"an upper-case extension is read as wav", "c.WAV", wav({bext}), AudioMetadataFormat::broadcastWave,
         {{"Description", "Door slam"}}, {}},
        {"an acid chunk without bext gives an ACID loop", "d.wav", wav({acid}), AudioMetadataFormat::acidLoop, {}, {}},
        {"INFO tags alone are plain, copied under their names", "e.wav", wav({infoTitle("Rain")}),
         AudioMetadataFormat::plain, {{"title", "Rain"}}, {}},
        {"an .rf64 name is plain with its tags; chunk fields come from WAV names", "f.rf64",
         wav({bext, infoTitle("Gate")}), AudioMetadataFormat::plain, {{"title", "Gate"}}, {"Description"}},
        {"an AIFF loop's tempo gives an Apple Loop with its BPM", "loop.aif",
         px::test::aiff({basc, {"cate", cateBody}}, 88200), AudioMetadataFormat::appleLoop,
         {{"BPM", "120"}, {"Instrument Category", "Drums"}}, {}},
        {"an AIFF without loop chunks is plain", "plain.aiff", px::test::aiff(), AudioMetadataFormat::plain, {},
         {"BPM"}},
        {"a compressed extension is AAC/MPEG whatever the bytes", "g.m4a", wav({bext}), AudioMetadataFormat::aacMPEG,
         {}, {"Description"}},
        {"a file that is no sound at all is plain and empty", "h.wav", px::test::text("not a sound"),
         AudioMetadataFormat::plain, {}, {"Description"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = writeFile(folder / c.file, c.bytes);
        const auto reader = AudioMetadataReader::make(path.string());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->url, path);
        EXPECT_EQ(reader->format, c.format);
        for (const auto& [key, value] : c.present) EXPECT_EQ(reader->attributes.value(key, ""), value) << key;
        for (const auto& key : c.absent) EXPECT_FALSE(reader->attributes.contains(key)) << key;
    }
}

TEST(AudioMetadataReader, GivesNothingForAMissingFile) {
    TempFolder folder;
    EXPECT_EQ(AudioMetadataReader::make((folder / "gone.wav").string()), nullptr);
}

TEST(AudioMetadataReader, ChunkSizesPastTheEndDoNotOverrun) {
    TempFolder folder;
    // The bext chunk claims far more bytes than the file holds: it is dropped, nothing is overrun.
    Bytes bytes = wav();
    px::test::append(bytes, px::test::chunkBytes({"bext", bextBody("Cut", ""), 0x7FFFFFF0u}, true));
    const auto path = writeFile(folder / "cut.wav", bytes);
    const auto reader = AudioMetadataReader::make(path.string());
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->attributes.contains("Description"));
}

TEST(AudioFileExtensions, KnownExtensionsOrAudioSignaturesThatOpen) {
    EXPECT_EQ(audioFileExtensions().size(), 18u);
    TempFolder folder;
    const auto wave = writeFile(folder / "noext", wav());
    const auto fakeWave = writeFile(folder / "fake", px::test::text("RIFF\x04\0\0\0WAVEjunk"));
    const auto text = writeFile(folder / "notes.txt", px::test::text("hello world, no sound"));
    std::filesystem::create_directory(folder / "dir.d");
    struct Case {
        std::string path;
        bool audio;
    };
    const Case cases[] = {
        {"/nowhere/Kick.WAV", true},        // by extension alone, even when missing
        {"/nowhere/loop.rx2", true},
        {"/nowhere/readme.txt", false},
        {wave.string(), true},              // no extension, a real WAV
        {fakeWave.string(), false},         // the signature, but the reader refuses it
        {text.string(), false},
        {(folder / "dir.d").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAudioFile(c.path), c.audio) << c.path;
}
