#include <gtest/gtest.h>

#include "ChunkFixtures.h"
#include "support/TestSupport.h"
#include "px/AudioFileService.h"

using namespace px;
using namespace px::test;
using namespace std::string_literals;

namespace {

std::unique_ptr<AudioFileService> openService(const std::filesystem::path& path) {
    std::unique_ptr<AudioFileService> file;
    EXPECT_EQ(AudioFileService::open(path.string(), AudioFilePermission::read, file), 0);
    return file;
}

}  // namespace

TEST(AudioFileService, DescribesAiffFromItsCommonChunk) {
    tl::test::TempFolder folder;
    const auto file = openService(writeFile(folder / "a.aif", aiff({{"NAME", text("Pad")}}, 10)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileFormat(), fourCC("AIFF"));
    const auto description = file->dataFormat();
    ASSERT_TRUE(description.has_value());
    EXPECT_DOUBLE_EQ(description->sampleRate, 44100);
    EXPECT_EQ(description->formatFlags & audiofile::kFormatFlagIsBigEndian, audiofile::kFormatFlagIsBigEndian);
    EXPECT_EQ(description->bytesPerFrame, 4u);
    EXPECT_EQ(file->audioDataPacketCount(), 10u);
    EXPECT_EQ(file->audioDataByteCount(), 40u);
    EXPECT_EQ(file->infoDictionary().at("title"), "Pad");
    EXPECT_EQ(file->userDataCount(fourCC("NAME")), 1u);
}

TEST(AudioFileService, DescribesCafAndHandsOutItsItemsInOrder) {
    tl::test::TempFolder folder;
    Bytes caf;
    putText(caf, "caff");
    putBE16(caf, 1);
    putBE16(caf, 0);
    auto chunk = [&](const char* type, const Bytes& body, std::optional<int64_t> size = std::nullopt) {
        putText(caf, type);
        putBE64(caf, static_cast<uint64_t>(size.value_or(static_cast<int64_t>(body.size()))));
        append(caf, body);
    };
    Bytes desc;
    putBE64(desc, 0x40E5888000000000ull);  // 44100.0
    putText(desc, "aac ");
    putBE32(desc, 0);
    putBE32(desc, 0);
    putBE32(desc, 1024);
    putBE32(desc, 2);
    putBE32(desc, 0);
    chunk("desc", desc);
    chunk("uuid", text("first-item-bytes"));
    chunk("uuid", text("second"));
    Bytes pakt;
    putBE64(pakt, 3);
    putBE64(pakt, 2048);
    putBE32(pakt, 2112);
    putBE32(pakt, 960);
    chunk("pakt", pakt);
    chunk("data", Bytes(20, 0), -1);
    const auto file = openService(writeFile(folder / "loop.caf", caf));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileFormat(), fourCC("caff"));
    EXPECT_EQ(file->dataFormat()->framesPerPacket, 1024u);
    EXPECT_EQ(file->audioDataPacketCount(), 3u);
    EXPECT_EQ(file->audioDataByteCount(), 16u);
    EXPECT_EQ(file->packetTableInfo()->numberValidFrames, 2048);
    EXPECT_EQ(file->userDataCount(fourCC("uuid")), 2u);
    EXPECT_EQ(file->userData(fourCC("uuid"), 1), text("second"));
    EXPECT_EQ(file->userDataSize(fourCC("uuid"), 0), 16u);
    EXPECT_FALSE(file->userData(fourCC("uuid"), 2).has_value());
}

TEST(AudioFileService, AnswersWhyAFileCannotBeOpened) {
    tl::test::TempFolder folder;
    std::unique_ptr<AudioFileService> file;
    EXPECT_EQ(AudioFileService::open((folder / "absent.wav").string(), AudioFilePermission::read, file),
              audiofile::kFileNotFound);
    EXPECT_EQ(AudioFileService::open(folder.path().string(), AudioFilePermission::read, file),
              audiofile::kUnsupportedFileType);
    writeFile(folder / "Take.sd2", Bytes(32, 1));
    EXPECT_EQ(AudioFileService::unreadableFileType((folder / "Take.sd2").string()), fourCC("Sd2f"));
    EXPECT_EQ(AudioFileService::open((folder / "Take.sd2").string(), AudioFilePermission::read, file),
              audiofile::kUnsupportedFileType);
    writeFile(folder / "loop.bin", text("FORM\0\0\0\x10REX2HEAD"s));
    EXPECT_EQ(AudioFileService::unreadableFileType((folder / "loop.bin").string()), fourCC("REX "));
    EXPECT_FALSE(file);
}

TEST(AudioFileService, BoundsWhatHostileHeadersDeclare) {
    tl::test::TempFolder folder;
    struct Case {
        const char* name;
        Bytes file;
        OSStatus status;
        uint64_t dataBytes;
    };
    Bytes pastEnd = wav({}, {}, 12);
    std::fill(pastEnd.begin() + 40, pastEnd.begin() + 44, 0xFF);  // the data chunk's size field
    Bytes unfinished = riff({{"fmt ", pcmFormat(2, 44100, 16)}, {"data", {}}});
    append(unfinished, Bytes{0x01, 0xFF, 0x02, 0xFE, 0x10, 0x00, 0x00, 0x00});  // audio behind a data size of 0
    Bytes noComm = text("FORM");
    putBE32(noComm, 4);
    putText(noComm, "AIFF");
    Bytes cafNegative = text("caff");
    putBE32(cafNegative, 0x00010000);
    putText(cafNegative, "desc");
    putBE64(cafNegative, 0xFFFFFFFFFFFFFF00ull);
    const Case cases[] = {
        {"data size far past the end", pastEnd, 0, 12},
        {"unfinished recording", unfinished, 0, 0},
        {"format chunk cut short", riff({{"fmt ", Bytes(10, 1)}, {"data", Bytes(8, 0)}}), audiofile::kInvalidFile, 0},
        {"format chunk declared past the end: its bytes present serve", riff({{"fmt ", pcmFormat(2, 44100, 16), 0x7FFFFFFF}}), 0, 0},
        {"AIFF without COMM", noComm, audiofile::kInvalidFile, 0},
        {"CAF with a negative chunk size", cafNegative, audiofile::kInvalidFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AudioFileService> file;
        ASSERT_EQ(AudioFileService::open(writeFile(folder / "hostile", c.file).string(), AudioFilePermission::read, file), c.status);
        if (file) EXPECT_EQ(file->audioDataByteCount(), c.dataBytes);
    }
}
