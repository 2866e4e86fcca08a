#include <gtest/gtest.h>

#include "MetadataFixtures.h"
#include "audio/conversion/FileConversion.h"
#include "metadata/ChunkWriter.h"
#include "mcp/MCPTool.h"
#include "metadata/PXXMLBlock.h"
#include "platform/ChildProcess.h"
#include "px/ByteSource.h"
#include "px/ChunkScanner.h"
#include "px/FourCharCode.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
using EmbeddedMetadata::Fields;
using px::test::readFile;
using px::test::wav;
using px::test::writeFile;

namespace {

struct Listed {
    std::string id;
    std::string payload;
    bool operator==(const Listed&) const = default;
};

// Every chunk of the container in file order, and whether the container size and pad bytes add up.
std::vector<Listed> chunksOf(const std::filesystem::path& file, bool littleEndian) {
    const Bytes bytes = readFile(file);
    const uint32_t declared = littleEndian ? px::readLE32(bytes.data() + 4) : px::readBE32(bytes.data() + 4);
    EXPECT_EQ(declared + 8u, bytes.size()) << file;
    const px::MemoryByteSource source(bytes.data(), bytes.size());
    const px::ChunkScanner scanner(source, littleEndian);
    std::vector<Listed> listed;
    uint64_t end = 12;
    for (const auto& chunk : scanner.list()) {
        const auto body = scanner.copyBody(chunk);
        listed.push_back({px::fourCCText(chunk.id), std::string(body->text(), body->size)});
        end = chunk.next();
    }
    EXPECT_EQ(end, bytes.size()) << "pad bytes";
    return listed;
}

// What the tool printed on standard output, or its errors when it failed.
std::string run(const std::vector<std::string>& argv) {
    const ProcessResult result = runProcess(argv);
    return result.exitCode == 0 ? result.output : "failed: " + result.errorOutput;
}

}  // namespace

TEST(ChunkWriter, SetsOneChunkAndKeepsEveryOtherByte) {
    TempFolder folder;
    const Bytes odd = bytesOf("odd");
    const Bytes audio(4000, 7);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        bool littleEndian;
        std::string payload;
        std::vector<std::string> order;  // chunk IDs after the write
    };
    Bytes aifc = px::test::aiff({{"ANNO", odd}}, 1000);
    std::copy_n("AIFC", 4, aifc.begin() + 8);
    const Case cases[] = {
        {"data last, new chunk of odd size", "a.wav",
         [&] {
             Bytes b = wav({{"LIST", odd}}, {}, 0);
             b.resize(b.size() - 8);  // drop the empty data chunk and write one with audio
             px::test::append(b, px::test::chunkBytes({"data", audio}, true));
             const uint32_t size = uint32_t(b.size() - 8);
             for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(size >> (8 * i));
             return b;
         }(),
         true, "abcde", {"fmt ", "LIST", "data", "PXMD"}},
        {"data not last, existing chunk replaced in the middle", "b.wav",
         wav({{"PXMD", bytesOf("old, longer payload")}}, {{"LIST", odd}}, 4000), true, "new",
         {"fmt ", "PXMD", "data", "LIST"}},
        {"AIFF with an odd chunk before the sound", "c.aif", px::test::aiff({{"ANNO", odd}}, 1000), false, "even",
         {"COMM", "ANNO", "SSND", "PXMD"}},
        {"AIFC", "d.aifc", aifc, false, "x", {"COMM", "ANNO", "SSND", "PXMD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeFile(folder / c.file, c.bytes);
        const std::vector<Listed> before = chunksOf(file, c.littleEndian);
        EmbeddedMetadata::setChunks(file, {{"PXMD", c.payload}}, false);
        const std::vector<Listed> after = chunksOf(file, c.littleEndian);
        std::vector<std::string> order;
        for (const auto& chunk : after) order.push_back(chunk.id);
        EXPECT_EQ(order, c.order);
        for (const auto& chunk : after) {
            if (chunk.id == "PXMD") {
                EXPECT_EQ(chunk.payload, c.payload);
                continue;
            }
            EXPECT_NE(std::find(before.begin(), before.end(), chunk), before.end()) << chunk.id << " kept";
        }
    }
}

TEST(ChunkWriter, RewritesThroughALinkAndLeavesNothingBehindAFailure) {
    TempFolder folder;
    const auto file = writeFile(folder / "take.wav", wav());
    std::filesystem::create_symlink("take.wav", folder / "link.wav");
    EmbeddedMetadata::setChunks(folder / "link.wav", {{"PXMD", "x"}}, false);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.wav"));
    const Bytes written = readFile(file);
    EXPECT_NE(written, wav());
    // The failure comes once the hidden copy exists: the copy goes, the file stays as it was.
    EXPECT_THROW(EmbeddedMetadata::setChunks(file, {{"PXMD", "y"}, {"PX", "bad"}}, false), MCPToolError);
    EXPECT_EQ(readFile(file), written);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"link.wav", "take.wav"}));
}

TEST(ChunkWriter, ARewrittenFileStillPlaysInOtherPrograms) {
    if (!findProgram("sox") || !findProgram("ffprobe")) GTEST_SKIP() << "sox and ffprobe are not installed";
    TempFolder folder;
    const std::string tone = (folder / "tone.wav").string();
    const std::string aiff = (folder / "tone.aiff").string();
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "0.5", "sine", "440"}), "");
    ASSERT_EQ(run({"sox", "-n", "-r", "48000", "-c", "1", "-b", "24", aiff, "synth", "0.25", "sine", "220"}), "");
    for (const auto& file : {tone, aiff}) {
        SCOPED_TRACE(file);
        const std::string samplesBefore = run({"soxi", "-s", file});
        ASSERT_FALSE(samplesBefore.empty());
        EmbeddedMetadata::writeFields(file, {{"BPM", "120"}, {"Notes", "odd"}});
        EmbeddedMetadata::writeFields(file, {{"Tags", "a"}});
        EXPECT_EQ(run({"soxi", "-s", file}), samplesBefore);
        const ProcessResult decoded = runProcess({"sox", file, "-n", "stat"});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.errorOutput;
        EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", file}),
                  samplesBefore);
        EXPECT_EQ(EmbeddedMetadata::readPXMDChunk(file), (Fields{{"BPM", "120"}, {"Notes", "odd"}, {"Tags", "a"}}));
    }
    EmbeddedMetadata::writeUCS({{"Description", "a tone"}}, tone);
    EXPECT_NE(run({"ffprobe", "-v", "error", "-show_entries", "format_tags=comment", "-of", "csv=p=0", tone}).find("a tone"),
              std::string::npos);
}

TEST(ChunkWriter, AConvertedFileKeepsTheProgramsFields) {
    EmbeddedMetadata::installConversionCarrier();
    TempFolder folder;
    const Fields fields = {{"BPM", "98"}, {"Genre", "Dub"}, {"Rating", "4"}};
    const auto source = writeFile(folder / "loop.wav", wav({{"PXMD", bytesOf(EmbeddedMetadata::pxxmlText(fields))}}, {}, 4000));
    for (const auto& [name, target] : {std::pair{"loop.aif", AudioConversion::Target::aiff},
                                       std::pair{"copy.wav", AudioConversion::Target::wav}}) {
        SCOPED_TRACE(name);
        AudioConversion::Options options;
        options.target = target;
        AudioConversion::convert(source, folder / name, options);
        EXPECT_EQ(EmbeddedMetadata::readPXMDChunk(folder / name), fields);
    }
    AudioConversion::setMetadataCarrier({});
}
