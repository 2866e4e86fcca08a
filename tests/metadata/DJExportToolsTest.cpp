#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/SuiteSignals.h"
#include "dj/DJEngine.h"
#include "mcp/MCPTool.h"
#include "metadata/DJExport.h"
#include "metadata/DJExportTools.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string failure(const std::function<std::string(const tl::MCPArguments&)>& tool, const json& arguments) {
    try {
        tool(arguments);
    } catch (const tl::MCPToolError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(DJExportTools, RefusalsComeInTheirOrderWithTheirSentences) {
    tl::test::TempFolder folder;
    const std::string missing = (folder / "gone.wav").string();
    using tl::DJExportTools::djExport;
    using tl::DJExportTools::djTag;
    EXPECT_EQ(failure(djTag, json::object()), "give paths, or deck a|b for its crate");
    EXPECT_EQ(failure(djTag, {{"paths", {"/x.wav", 3}}, {"deck", "c"}}), "give paths, or deck a|b for its crate");
    EXPECT_EQ(failure(djTag, {{"paths", {missing}}}), "no such file: " + missing);
    EXPECT_EQ(failure(djExport, {{"format", "m3u"}, {"paths", {missing}}}), "format must be rekordbox, traktor or serato");
    EXPECT_EQ(failure(djExport, {{"format", "Traktor"}}), "give paths, or deck a|b for its crate");
    EXPECT_EQ(failure(djExport, {{"format", "rekordbox"}, {"paths", json::array_t(501, missing)}}),
              "dj_export accepts at most 500 tracks; split this playlist before exporting");
    // The drive rule comes before the files are looked for.
    EXPECT_EQ(failure(djExport, {{"format", "serato"}, {"paths", {"/mnt/Gig/a.wav", "/home/me/b.wav", "/mnt/Gig/c.wav"}}}),
              "a Serato crate holds the tracks of one drive; these are on /, /mnt/Gig \u2014 export one crate per drive");
    EXPECT_EQ(failure(djExport, {{"format", "traktor"}, {"paths", {missing}}}), "no such file: " + missing);

    tl::test::writeMono(folder / "a.wav", tl::test::sine(44100, 440, 0.2));
    const json track = {(folder / "a.wav").string()};
    EXPECT_EQ(failure(djExport, {{"format", "serato"}, {"paths", track}, {"name", ".."}}),
              "The playlist name may not start with a dot");
    const fs::path hidden = folder / ".hidden";
    const std::string refused = failure(djExport, {{"format", "serato"}, {"paths", track}, {"out_dir", hidden.string()}});
    EXPECT_EQ(refused.rfind("the DJ export can't go to " + hidden.string() + ": ", 0), 0u) << refused;
    EXPECT_FALSE(fs::exists(hidden));
}

TEST(DJExportTools, ExportWritesThePlaylistFromPathsAndADeckCrate) {
    tl::test::TempFolder folder;
    tl::test::writeMono(folder / "a.wav", tl::test::sine(44100 * 2, 440, 0.2));
    tl::test::writeMono(folder / "b.wav", tl::test::sine(44100 * 2, 220, 0.2));
    tl::DJEngine::shared().addToCrate({folder / "b.wav"}, 1);

    const json tagged = json::parse(tl::DJExportTools::djTag({{"paths", {(folder / "a.wav").string()}}, {"deck", "B"}}));
    EXPECT_EQ(tagged["count"], 2);
    ASSERT_EQ(tagged["tracks"].size(), 2u);
    EXPECT_EQ(tagged["tracks"][1]["path"], (folder / "b.wav").string());
    EXPECT_EQ(tagged["tracks"][0]["name"], "a");
    EXPECT_DOUBLE_EQ(tagged["tracks"][0]["seconds"].get<double>(), 2.0);
    for (const char* key : {"bpm", "camelot", "energy", "key", "lufs"}) EXPECT_TRUE(tagged["tracks"][0].contains(key)) << key;

    const fs::path out = folder / "Exports";
    const std::string reply = tl::DJExportTools::djExport(
        {{"format", "REKORDBOX"}, {"paths", {(folder / "a.wav").string()}}, {"deck", "b"}, {"name", "Fri/Late"}, {"out_dir", out.string()}});
    const json answer = json::parse(reply);
    EXPECT_EQ(reply.rfind("{\"file\":", 0), 0u);  // compact, keys sorted
    EXPECT_NE(reply.find("\",\"format\":\"rekordbox\",\"how\":\""), std::string::npos);
    EXPECT_EQ(answer["file"], (out / "Fri-Late.xml").string());
    EXPECT_EQ(answer["format"], "rekordbox");
    EXPECT_EQ(answer["tracks"], 2);
    EXPECT_EQ(answer["how"].get<std::string>().rfind("rekordbox: File \u25B8 Import Collection", 0), 0u);
    const std::string xml = tl::test::readText(out / "Fri-Late.xml");
    EXPECT_NE(xml.find("<NODE Name=\"Fri-Late\" Type=\"1\" KeyType=\"0\" Entries=\"2\">"), std::string::npos);
    EXPECT_NE(xml.find("Name=\"b\""), std::string::npos);

    const json crate = json::parse(tl::DJExportTools::djExport(
        {{"format", "serato"}, {"paths", {(folder / "a.wav").string()}}, {"out_dir", out.string()}}));
    EXPECT_EQ(crate["file"], (out / "Tonalith.crate").string());
    EXPECT_TRUE(fs::is_regular_file(out / "Tonalith.crate"));
}
