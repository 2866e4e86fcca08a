// The help store's lookups over corpora made in the test: an entry by id, and the room entry a
// room's name designates; and the whole help written as a PDF.
#include <gtest/gtest.h>

#include "assistant/HelpStore.h"
#include "platform/Error.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

const char* kCorpus = R"({
  "version": 1,
  "convention": "authoring notes",
  "entries": [
    {"id": "app.navigation", "title": "Rooms and shortcuts", "room": "library", "prose": "…",
     "audiences": ["user", "ai"], "keywords": ["library"]},
    {"id": "room.library", "title": "Library", "room": "library", "keywords": [], "ai": {"first": "x"}},
    {"id": "room.bpmTap", "title": "BPM Tap", "room": "bpmTap", "keywords": ["tap tempo"]},
    {"id": "room.phylo", "title": "The Explorer", "room": "phylo", "keywords": ["hex map"]},
    {"id": "room.nodes", "title": "Devur", "room": "nodes"},
    {"id": "room.éclair", "title": "Éclair", "room": "eclair"}
  ],
  "sourceReview": {}
})";

TEST(HelpStore, RoomEntryIsFoundByRoomTitleOrKeywordIgnoringCaseAndPunctuation) {
    const HelpStore store = HelpStore::fromCorpus(kCorpus);
    ASSERT_EQ(store.entries().size(), 6u);
    struct Case { const char* name; std::optional<std::string> id; };
    const Case cases[] = {
        {"BPM Tap", "room.bpmTap"},   {"bpm-tap", "room.bpmTap"},    {"bpmTap", "room.bpmTap"},
        {"Tap Tempo!", "room.bpmTap"}, {"The Explorer", "room.phylo"}, {"phylo", "room.phylo"},
        {"Hex-Map", "room.phylo"},    {"DEVUR", "room.nodes"},       {"nodes", "room.nodes"},
        // Only room entries count: the navigation entry lists "library" first but is no room entry.
        {"Library", "room.library"},  {"ÉCLAIR", "room.éclair"},    {"spiral", std::nullopt},
        {"", std::nullopt},           {"room.nodes", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.roomEntryID(c.name), c.id);
    }
}

TEST(HelpStore, EntryByExactID) {
    const HelpStore store = HelpStore::fromCorpus(kCorpus);
    ASSERT_NE(store.entry("room.phylo"), nullptr);
    EXPECT_EQ(store.entry("room.phylo")->title, "The Explorer");
    EXPECT_EQ(store.entry("room.phylo")->keywords, std::vector<std::string>{"hex map"});
    EXPECT_EQ(store.entry("room.Phylo"), nullptr);
    EXPECT_EQ(store.entry("phylo"), nullptr);
}

TEST(HelpStore, MalformedCorpusIsRefusedWithASentence) {
    const char* corpora[] = {
        "not json",
        "[]",
        R"({"entries": {}})",
        R"({"entries": [{"id": "room.x", "title": "X"}]})",
        R"({"entries": [{"id": "room.x", "title": "X", "room": "x", "keywords": "x"}]})",
    };
    for (const char* corpus : corpora) {
        SCOPED_TRACE(corpus);
        EXPECT_THROW(HelpStore::fromCorpus(corpus), Error);
    }
}

TEST(HelpStore, ExportWritesAWholePdfInPlaceOfTheOldFileOrNothingAtAll) {
    test::application();  // the PDF is laid out with the application's fonts
    test::TempFolder folder;
    const auto target = folder / "help.pdf";
    test::writeText(target, "an older export");
    const HelpStore store = HelpStore::fromCorpus(kCorpus);
    store.exportPDF(target);
    const std::string bytes = test::readText(target);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
    EXPECT_EQ(test::namesIn(folder.path()), std::vector<std::string>{"help.pdf"});

    // An empty corpus still gives a readable document; a missing folder is an error and leaves nothing.
    HelpStore({}).exportPDF(folder / "empty.pdf");
    EXPECT_EQ(test::readText(folder / "empty.pdf").substr(0, 5), "%PDF-");
    EXPECT_THROW(store.exportPDF(folder / "missing" / "help.pdf"), Error);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace tl
