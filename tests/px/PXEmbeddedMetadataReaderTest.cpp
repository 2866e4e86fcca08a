#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/AudioFileService.h"
#include "px/PXEmbeddedMetadataReader.h"
#include "px/PXSNMDHeader.h"

using namespace px;
using namespace px::test;

namespace {

Bytes bext(const std::string& description, const std::string& originator) {
    Bytes b(602, 0);
    std::copy(description.begin(), description.end(), b.begin());
    std::copy(originator.begin(), originator.end(), b.begin() + 256);
    return b;
}

Bytes acid(uint32_t beats, float tempo) {
    Bytes b;
    putLE32(b, 0);
    putLE16(b, 0);
    putZeros(b, 6);
    putLE32(b, beats);
    putLE16(b, 4);
    putLE16(b, 4);
    uint32_t bits;
    std::memcpy(&bits, &tempo, 4);
    putLE32(b, bits);
    return b;
}

Bytes sndm(const std::string& key, const std::string& value) {
    Bytes b;
    putBE32(b, static_cast<uint32_t>(12 + value.size()));
    putBE32(b, PXSNMDHeader::keyToToken(key));
    putBE16(b, static_cast<uint16_t>(value.size()));
    putBE16(b, 0);
    putText(b, value);
    return b;
}

Bytes basc(uint32_t beats) {
    Bytes b;
    putBE32(b, 1);
    putBE32(b, beats);
    putBE16(b, 48);  // C
    putBE16(b, 2);   // major
    putBE16(b, 4);
    putBE16(b, 4);
    putBE16(b, 1);   // looping
    putZeros(b, 66);
    return b;
}

Bytes cate(const std::vector<std::string>& descriptors) {
    Bytes b(222, 0);
    const std::string category = "Drums";
    std::copy(category.begin(), category.end(), b.begin() + 4);
    b[220] = 0;
    b[221] = static_cast<uint8_t>(descriptors.size());
    for (const auto& d : descriptors) {
        Bytes field(50, 0);
        std::copy(d.begin(), d.end(), field.begin());
        append(b, field);
    }
    return b;
}

// Read system calls this process has made so far (every pread of a chunk header counts one).
uint64_t readCalls() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "syscr:") return value;
    }
    return 0;
}

}  // namespace

TEST(PXEmbeddedMetadataReader, NamesTheKindOfMetadataFound) {
    tl::test::TempFolder folder;
    struct Case {
        const char* name;
        Bytes file;
        int32_t type;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"acid.wav", wav({{"acid", acid(8, 100.0f)}, {"bext", bext("From bext", "Recorder")}}), kEmbeddedMetadataBroadcastWave,
         {{"BPM", "100.000"}, {"Originator", "Recorder"}, {"Description", "From bext"}}, {}},
        {"acid-only.wav", wav({{"acid", acid(8, 90.0f)}}), kEmbeddedMetadataACID, {{"BPM", "90.000"}}, {"Originator"}},
        {"sndm.wav", wav({{"SNDM", sndm("Keywords", "door, slam")}}), kEmbeddedMetadataSNDM, {}, {"BPM"}},
        {"loop.aif", aiff({{"basc", basc(8)}, {"SNDM", sndm("Library", "Mine")}}, 88200), kEmbeddedMetadataAppleLoop,
         {{"Number of Beats", "8"}}, {}},
        {"plain.aif", aiff(), kEmbeddedMetadataNone, {}, {"Audio File Format"}},
        {"plain.mp3", mp3(30), kEmbeddedMetadataTags, {}, {"Description"}},
        {"take.m4a", mp3(30, id3Tag({{"TIT2", "Not read"}})), kEmbeddedMetadataNone, {}, {"ID Tag"}},
        {"missing.wav", {}, kEmbeddedMetadataNone, {}, {"Audio File Format"}},
        {"chime.oga", text("OggS and more bytes that are not a stream"), kEmbeddedMetadataNone, {}, {"Audio File Format"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.name;
        if (!c.file.empty()) writeFile(path, c.file);
        PXEmbeddedMetadataReader reader(path.string());
        EXPECT_EQ(reader.displayType(), c.type);
        for (const auto& [key, value] : c.values) EXPECT_EQ(reader.attributes().value(key, ""), value) << key;
        for (const auto& key : c.absent) EXPECT_FALSE(reader.attributes().contains(key)) << key;
    }
    PXEmbeddedMetadataReader sndmOnly((folder / "sndm.wav").string());
    EXPECT_EQ(sndmOnly.attributes()["SNDM Metadata"]["Keywords"], "door, slam");
    EXPECT_TRUE(sndmOnly.attributes().contains("Audio File Format"));
    PXEmbeddedMetadataReader missing((folder / "missing.wav").string());
    EXPECT_TRUE(missing.attributes().empty());
    PXEmbeddedMetadataReader tagged((folder / "plain.mp3").string());
    EXPECT_TRUE(tagged.attributes().contains("ID Tag"));
}

TEST(PXEmbeddedMetadataReader, SearchesTextsAndArraysButNotNestedDictionaries) {
    tl::test::TempFolder folder;
    const auto loop = writeFile(folder / "loop.aif", aiff({{"cate", cate({"Kick Drum", "Kickstart", "bassDrum"})}}));
    PXEmbeddedMetadataReader reader(loop.string());
    ASSERT_EQ(reader.displayType(), kEmbeddedMetadataAppleLoop);
    ASSERT_TRUE(reader.attributes()["Descriptors"].is_array());
    const std::tuple<const char*, bool, bool> searches[] = {
        {"kick", true, true},   {"KICK", false, true}, {"kicks", true, false}, {"kickst", false, true},
        {"drum", true, true},   {"drums", true, true},  {"snare", false, false}, {"", false, false},
    };
    for (const auto& [text, whole, found] : searches) {
        SCOPED_TRACE(text);
        EXPECT_EQ(reader.hasMetdataValue(text, whole), found);
    }

    const auto onlyStart = writeFile(folder / "start.aif", aiff({{"cate", cate({"Kickstart"})}}));
    EXPECT_FALSE(PXEmbeddedMetadataReader(onlyStart.string()).hasMetdataValue("kick", true));
    EXPECT_TRUE(PXEmbeddedMetadataReader(onlyStart.string()).hasMetdataValue("kick", false));

    const auto ixml = writeFile(folder / "take.wav", wav({{"bext", bext("", "")}}, {{"iXML", text("<X><PROJECT>Zebra</PROJECT></X>")}}));
    PXEmbeddedMetadataReader nested(ixml.string());
    EXPECT_EQ(nested.attributes()["IXML"]["PROJECT"], "Zebra");
    EXPECT_FALSE(nested.hasMetdataValue("Zebra", false));
}

// The Library reads the metadata of every file, so one read may cost a few walks over the file's
// chunks (one for each header that reads it), not one walk for every question each header asks.
// The yardstick is one open of the audio-file service, which walks every chunk; the metadata
// chunks sit behind thousands of small ones, so every walk that looks for them crosses them all.
TEST(PXEmbeddedMetadataReader, ReadsAFileOfManySmallChunksInAFewWalks) {
    tl::test::TempFolder folder;
    std::vector<Chunk> chunks(3000, Chunk{"junk", Bytes(2, 0)});
    chunks.push_back({"acid", acid(8, 100.0f)});
    chunks.push_back({"bext", bext("Many chunks", "Recorder")});
    chunks.push_back({"SNDM", sndm("Keywords", "door")});
    const auto path = writeFile(folder / "many.wav", wav(chunks)).string();

    const uint64_t beforeOpen = readCalls();
    std::unique_ptr<AudioFileService> file;
    ASSERT_EQ(AudioFileService::open(path, AudioFilePermission::read, file), audiofile::kNoErr);
    const uint64_t oneWalk = readCalls() - beforeOpen;
    ASSERT_GE(oneWalk, 3000u);
    file.reset();

    const uint64_t beforeRead = readCalls();
    PXEmbeddedMetadataReader reader(path);
    const uint64_t read = readCalls() - beforeRead;
    EXPECT_EQ(reader.displayType(), kEmbeddedMetadataBroadcastWave);
    EXPECT_EQ(reader.attributes().value("Originator", ""), "Recorder");
    EXPECT_EQ(reader.attributes()["SNDM Metadata"]["Keywords"], "door");
    EXPECT_LE(read, 5 * oneWalk) << "opens' worth of reads: " << double(read) / double(oneWalk);
}
