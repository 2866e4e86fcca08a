#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ml/CLAPClassifier.h"
#include "ml/CLAPSenseStore.h"
#include "support/TestSupport.h"

using tl::CLAPSenseStore;
namespace fs = std::filesystem;

namespace {

using Matrix = std::vector<std::vector<float>>;

std::string floatBytes(const Matrix& rows) {
    std::string bytes;
    for (const auto& row : rows)
        for (float v : row) {
            char b[4];
            std::memcpy(b, &v, 4);  // the test machine is little-endian, as the files are
            bytes.append(b, 4);
        }
    return bytes;
}

// A row of `dims` zeros with the given leading values.
std::vector<float> row(std::vector<float> leading, size_t dims = 512) {
    leading.resize(dims, 0.0f);
    return leading;
}

struct Index {
    tl::test::TempFolder folder;

    void paths(const std::vector<std::string>& names) const {
        tl::test::writeText(folder / "clap_paths.json", nlohmann::json(names).dump());
    }
    void embeddings(const Matrix& rows, const std::string& extra = "") const {
        tl::test::writeText(folder / "corpus_embeddings_f32.bin", floatBytes(rows) + extra);
    }
    void taste(const Matrix& rows) const { tl::test::writeText(folder / "corpus_taste_f32.bin", floatBytes(rows)); }
    std::unique_ptr<CLAPSenseStore> store() const { return CLAPSenseStore::makeForTesting(folder.path()); }
};

// The store's first use with standard error captured; gives its "[CLAPSense]" lines.
std::vector<std::string> loadLines(CLAPSenseStore& store) {
    testing::internal::CaptureStderr();
    store.ensureLoaded();
    store.ensureLoaded();
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        if (line.rfind("[CLAPSense]", 0) == 0) lines.push_back(line);
    return lines;
}

std::string sentence(const std::string& listed) {
    return "The sound index — a catalog of sound fingerprints that the search-by-ear tools (find_similar over a "
           "corpus, search_by_text) read — is not on this Mac (" +
           listed +
           ", expected in ~/.local/share/Tonalith/Models). It is not part of the download: it is built from a sound "
           "collection with Quorl Audio's own tools, for the desk. Everything else works without it — browsing, "
           "playback, analysis and classification, the Library's name search, the ? describe-a-sound search and the "
           "* search across every analyzed sound, and every engine.";
}

std::vector<std::string> pathsOf(const std::vector<CLAPSenseStore::Match>& matches) {
    std::vector<std::string> paths;
    for (const auto& m : matches) paths.push_back(m.path);
    return paths;
}

}  // namespace

TEST(CLAPSenseStore, SearchesTheIndexBestFirstWithTiesInRowOrder) {
    Index index;
    index.paths({"/s/zero", "/s/one", "/s/two", "/s/three", "/s/four"});
    // Scores against the query (1, 0, ...): 0.2, 0.56789, 0.9, 0.56789, -1.
    index.embeddings({row({0.2f, 1}), row({0.56789f}), row({0.9f, 0, 3}), row({0.56789f, 5}), row({-1})},
                     /*stray bytes*/ "xy");
    auto store = index.store();
    EXPECT_EQ(loadLines(*store), std::vector<std::string>{"[CLAPSense] corpus matrix: 5 sounds"});
    EXPECT_FALSE(store->missingIndexMessage());

    const auto query = row({1});
    const auto all = store->nearest(query, 10);
    EXPECT_EQ(pathsOf(all), (std::vector<std::string>{"/s/two", "/s/one", "/s/three", "/s/zero", "/s/four"}));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].score, 0.9);
    EXPECT_EQ(all[1].score, 0.5679);
    EXPECT_EQ(all[3].score, 0.2);
    EXPECT_EQ(all[4].score, -1.0);
    EXPECT_EQ(pathsOf(store->nearest(query, 2)), (std::vector<std::string>{"/s/two", "/s/one"}));
    EXPECT_TRUE(store->nearest(query, 0).empty());
    EXPECT_TRUE(store->nearest(query, -3).empty());
    EXPECT_TRUE(store->nearest(row({1}, 511), 5).empty());
    EXPECT_TRUE(store->nearest(row({1}, 513), 5).empty());
    // A taste search finds no taste matrix; no anchors were given.
    EXPECT_TRUE(store->tasteNearest(row({1}, 454), 5).empty());
    EXPECT_FALSE(store->aestheticProfile(query));
}

TEST(CLAPSenseStore, NamesWhatIsWrongWithAMissingOrDamagedIndex) {
    struct Case {
        const char* name;
        std::function<void(const Index&)> prepare;
        std::string logLine;
        std::string listed;
    };
    const Case cases[] = {
        {"no files", [](const Index&) {},
         "[CLAPSense] the development sound index is not present (corpus_embeddings_f32.bin, clap_paths.json in "
         "@) — expected on a user's Mac; text and similarity search run on the files the user has analyzed.",
         "corpus_embeddings_f32.bin, clap_paths.json"},
        {"only the paths missing", [](const Index& i) { i.embeddings({row({1})}); },
         "[CLAPSense] the development sound index is not present (clap_paths.json in @) — expected on a user's Mac; "
         "text and similarity search run on the files the user has analyzed.",
         "clap_paths.json"},
        {"embeddings one row short (truncated)",
         [](const Index& i) {
             i.paths({"a", "b", "c", "d"});
             i.embeddings({row({1}), row({2}), row({3})});
         },
         "[CLAPSense] corpus matrix size mismatch (1536 vs 2048) — index unusable",
         "corpus_embeddings_f32.bin (size mismatch)"},
        {"embeddings cut inside a value",
         [](const Index& i) {
             i.paths({"a"});
             i.embeddings({row({1}, 300)});
         },
         "[CLAPSense] corpus matrix size mismatch (300 vs 512) — index unusable",
         "corpus_embeddings_f32.bin (size mismatch)"},
        {"paths file holding an object",
         [](const Index& i) {
             tl::test::writeText(i.folder / "clap_paths.json", R"({"a": "b"})");
             i.embeddings({row({1})});
         },
         "[CLAPSense] corpus present but unreadable at @", "corpus_embeddings_f32.bin (unreadable)"},
        {"paths holding a number",
         [](const Index& i) {
             tl::test::writeText(i.folder / "clap_paths.json", R"(["a", 7])");
             i.embeddings({row({1})});
         },
         "[CLAPSense] corpus present but unreadable at @", "corpus_embeddings_f32.bin (unreadable)"},
        {"embeddings file is a folder",
         [](const Index& i) {
             i.paths({"a"});
             fs::create_directories(i.folder / "corpus_embeddings_f32.bin");
         },
         "[CLAPSense] corpus present but unreadable at @", "corpus_embeddings_f32.bin (unreadable)"},
        {"empty files: an index of no sounds",
         [](const Index& i) {
             i.paths({});
             i.embeddings({});
         },
         "[CLAPSense] corpus matrix: 0 sounds", "corpus_embeddings_f32.bin and clap_paths.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Index index;
        c.prepare(index);
        auto store = index.store();
        std::string line = c.logLine;
        if (auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, index.folder.path().string());
        EXPECT_EQ(loadLines(*store), std::vector<std::string>{line});
        EXPECT_EQ(store->missingIndexMessage(), sentence(c.listed));
        EXPECT_TRUE(store->nearest(row({1}), 5).empty());
        EXPECT_TRUE(store->tasteNearest(row({1}, 454), 5).empty());
    }
}

TEST(CLAPSenseStore, LoadsTheIndexOnceButLooksForTheTasteMatrixUntilItFindsOne) {
    Index index;
    auto store = index.store();
    loadLines(*store);
    // Index files dropped in after the load are not read before a restart.
    index.paths({"/a", "/b"});
    index.embeddings({row({1}), row({0, 1})});
    EXPECT_TRUE(store->nearest(row({1}), 5).empty());
    EXPECT_TRUE(store->missingIndexMessage());

    auto loaded = index.store();
    loadLines(*loaded);
    const auto query = row({0.6f, 0.8f}, 454);
    EXPECT_TRUE(loaded->tasteNearest(query, 5).empty());
    index.taste({row({1}, 454)});  // one row short
    EXPECT_TRUE(loaded->tasteNearest(query, 5).empty());
    index.taste({row({1}, 454), row({0, 1}, 454)});
    testing::internal::CaptureStderr();
    const auto matches = loaded->tasteNearest(query, 5);
    loaded->tasteNearest(query, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[CLAPSense] Kesri taste matrix: 2 sounds x 454 categories\n");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].path, "/b");
    EXPECT_EQ(matches[0].score, 0.8);
    EXPECT_EQ(matches[1].score, 0.6);
    EXPECT_TRUE(loaded->tasteNearest(row({1}, 453), 5).empty());
}

TEST(CLAPSenseStore, ScoresAnEmbeddingOnTheAestheticAnchors) {
    Index index;
    nlohmann::json anchors = {
        {"warm", {{"pos", row({1})}, {"neg", row({0, 1})}, {"notes", {1, 2, 3}}}},
        {"bright", {{"pos", row({0, 0, 1})}, {"neg", row({0.5f})}}},
        {"short", {{"pos", row({1})}, {"neg", row({1}, 511)}}},
        {"one-sided", {{"pos", row({1})}}},
    };
    tl::test::writeText(index.folder / "aesthetic_anchors.json", anchors.dump());
    auto store = index.store();
    const auto lines = loadLines(*store);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[CLAPSense] 2 aesthetic anchors");
    ASSERT_EQ(store->anchors().size(), 2u);
    EXPECT_EQ(store->anchors()[0].name, "bright");
    EXPECT_EQ(store->anchors()[1].name, "warm");

    const auto profile = store->aestheticProfile(row({0.5f, 0.123456f, 0.25f}));
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, (std::map<std::string, double>{{"bright", 0.0}, {"warm", 0.3765}}));
    EXPECT_FALSE(store->aestheticProfile(row({1}, 511)));
    // The anchors work without the index.
    EXPECT_TRUE(store->missingIndexMessage());

    struct Case {
        const char* name;
        std::string text;
    };
    const Case bad[] = {
        {"a text in an anchor", R"({"a": {"pos": [1], "neg": [1], "label": "x"}})"},
        {"a number outside an array", R"({"a": {"pos": [1], "neg": 2}})"},
        {"a text inside an array", R"({"a": {"pos": [1, "2"], "neg": [1]}})"},
        {"an anchor that is not an object", R"({"a": [1, 2]})"},
        {"an array at the top", R"([1, 2])"},
        {"not JSON", "{"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        Index other;
        tl::test::writeText(other.folder / "aesthetic_anchors.json", c.text);
        auto bare = other.store();
        for (const auto& line : loadLines(*bare)) EXPECT_EQ(line.find("aesthetic anchors"), std::string::npos) << line;
        EXPECT_TRUE(bare->anchors().empty());
        EXPECT_FALSE(bare->aestheticProfile(row({1})));
    }
}

TEST(CLAPSenseStore, SharedStoreReadsTheModelsFolder) {
    EXPECT_EQ(&CLAPSenseStore::shared(), &CLAPSenseStore::shared());
    const fs::path models = tl::CLAPClassifier::modelsFolder();
    fs::create_directories(models);
    tl::test::writeText(models / "clap_paths.json", R"(["/x"])");
    tl::test::writeText(models / "corpus_embeddings_f32.bin", floatBytes({row({1})}));
    testing::internal::CaptureStderr();
    const auto matches = CLAPSenseStore::shared().nearest(row({0.5f}), 1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].path, "/x");
    EXPECT_EQ(matches[0].score, 0.5);
}
