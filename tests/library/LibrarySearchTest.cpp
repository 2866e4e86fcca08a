#include <gtest/gtest.h>

#include "library/LibrarySearch.h"

using tl::EmbeddingEntry;
using tl::LibrarySearch;
using tl::StoredClassification;

namespace {

using Stored = std::vector<std::pair<std::string, StoredClassification>>;

StoredClassification classified(const char* category, double probability, std::optional<std::string> second = {}) {
    return {category, probability, std::move(second), 0, std::nullopt};
}

// A small library: the model knows five categories, sorted ascending they are
// 0 "Bass", 1 "Drums: Kick", 2 "Drums: Snare", 3 "Keys: Pad", 4 "Percussion: Kick Layer".
LibrarySearch::Sources library(Stored stored, std::map<std::string, EmbeddingEntry> vectors = {}) {
    return {[stored] { return stored; },
            [] {
                return std::optional<std::vector<std::string>>(
                    {"Keys: Pad", "Drums: Snare", "Bass", "Percussion: Kick Layer", "Drums: Kick"});
            },
            [vectors] { return vectors; }};
}

std::vector<std::string> paths(const std::vector<LibrarySearch::Hit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.path);
    return out;
}

const Stored kSounds = {
    {"/s/Kit/Kick 01.wav", classified("Drums: Kick", 0.7)},
    {"/s/Kit/snare.wav", classified("Drums: Snare", 0.9, "Drums: Kick")},
    {"/s/keypads/warm.wav", classified("Bass", 0.5)},
    {"/s/Pads/air.wav", classified("Keys: Pad", 0.7)},
    {"/s/Kit/kick 02.wav", classified("Drums: Kick", 0.95)},
};

}  // namespace

TEST(LibrarySearch, WordSearchNeedsEveryWordInPathOrCategories) {
    struct Case { const char* query; int64_t limit; std::vector<std::string> paths; };
    const Case cases[] = {
        {"", 10, {}},
        {"    ", 10, {}},
        // Both words, any case, anywhere; the second guess counts too; best probability first.
        {"  Kick   snare ", 10, {"/s/Kit/snare.wav"}},
        {"KICK", 10, {"/s/Kit/kick 02.wav", "/s/Kit/snare.wav", "/s/Kit/Kick 01.wav"}},
        // "pad" is found inside a folder name and inside a category; equal scores keep store order.
        {"pad", 10, {"/s/Pads/air.wav", "/s/keypads/warm.wav"}},
        {"kit wav", 2, {"/s/Kit/kick 02.wav", "/s/Kit/snare.wav"}},
        {"kick", 0, {"/s/Kit/kick 02.wav"}},
        {"kick", -5, {"/s/Kit/kick 02.wav"}},
        {"kick bass", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(paths(LibrarySearch::wordSearch(c.query, c.limit, library(kSounds))), c.paths);
    }
    const auto hits = LibrarySearch::wordSearch("02", 5, library(kSounds));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (LibrarySearch::Hit{"/s/Kit/kick 02.wav", "Drums: Kick", 0.95, 0.95}));
}

TEST(LibrarySearch, CategorySearchRanksByTheMatchedCategoriesWeights) {
    const std::map<std::string, EmbeddingEntry> vectors = {
        {"/s/Kit/Kick 01.wav", {"classic", {{1, 0.8}, {4, 0.3}}}},
        {"/s/Kit/snare.wav", {"clap@1", {{2, 0.9}, {1, 0.4}}}},
        {"/s/keypads/warm.wav", {"classic", {{0, 0.9}, {1, 0.01}}}},  // at the threshold: neither hit nor unranked
        {"/s/Kit/kick 02.wav", {"classic", {{1, 0.7}, {4, 0.4}}}},   // same score as Kick 01: store order
    };
    const auto result = LibrarySearch::categorySearch("a kick!", 10, library(kSounds, vectors));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->matchedCategories, (std::vector<std::string>{"Drums: Kick", "Percussion: Kick Layer"}));
    EXPECT_EQ(paths(result->hits), (std::vector<std::string>{"/s/Kit/Kick 01.wav", "/s/Kit/kick 02.wav", "/s/Kit/snare.wav"}));
    EXPECT_NEAR(result->hits[0].score, 1.1, 1e-9);
    EXPECT_EQ(result->hits[0].category, "Drums: Kick");
    EXPECT_DOUBLE_EQ(result->hits[0].probability, 0.7);
    EXPECT_EQ(result->unrankedCount, 1);  // air.wav has no vector

    const auto one = LibrarySearch::categorySearch("kick", 0, library(kSounds, vectors));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->hits.size(), 1u);
}

TEST(LibrarySearch, CategorySearchWithoutVectorsCountsEverySoundUnranked) {
    const auto result = LibrarySearch::categorySearch("snare", 10, library(kSounds));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->hits.empty());
    EXPECT_EQ(result->unrankedCount, static_cast<int64_t>(kSounds.size()));
}

TEST(LibrarySearch, CategorySearchGivesNothingWithoutAMatchedCategory) {
    for (const char* query : {"", "   ", "hi", "a b", "zzz", "hi-hat"}) {
        SCOPED_TRACE(query);
        EXPECT_FALSE(LibrarySearch::categorySearch(query, 10, library(kSounds)));
    }
    auto noModel = library(kSounds);
    noModel.modelCategories = [] { return std::optional<std::vector<std::string>>(); };
    EXPECT_FALSE(LibrarySearch::categorySearch("kick", 10, noModel));
}
