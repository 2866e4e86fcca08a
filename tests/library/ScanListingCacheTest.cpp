#include <gtest/gtest.h>

#include "library/scan/DirectoryListingCache.h"

using namespace tl;

namespace {

std::vector<CachedDirEntry> listing(const std::string& name) { return {CachedDirEntry{name, false, false, false, 100}}; }

}  // namespace

TEST(DirectoryListingCache, AListingHoldsWhileTheDateIsWithinAMillisecond) {
    DirectoryListingCache cache;
    cache.storeEntries(listing("a.wav"), "/A/C", 1000.0);
    struct Case {
        const char* folder;
        double date;
        bool hit;
    };
    const Case cases[] = {
        {"/A/C", 1000.0, true},     {"/A/C", 1000.0009, true},  {"/A/C", 999.9991, true},
        {"/A/C", 1000.0011, false}, {"/A/C", 999.9989, false},   {"/A/B/../C", 1000.0, true},
        {"/A/./C", 1000.0, true},   {"/A/C/", 1000.0, true},    {"/A/D", 1000.0, false},
    };
    for (const auto& c : cases) {
        const auto found = cache.cachedEntries(c.folder, c.date);
        EXPECT_EQ(found != nullptr, c.hit) << c.folder << " " << c.date;
        if (found) {
            EXPECT_EQ(*found, listing("a.wav"));
        }
    }
    // A miss leaves the old listing in place until the folder is stored again.
    const auto kept = cache.cachedEntries("/A/C", 1000.0);
    ASSERT_TRUE(kept);
    cache.storeEntries(listing("b.wav"), "/A/C", 2000.0);
    EXPECT_FALSE(cache.cachedEntries("/A/C", 1000.0));
    EXPECT_EQ(*cache.cachedEntries("/A/C", 2000.0), listing("b.wav"));
    EXPECT_EQ(*kept, listing("a.wav"));  // what a caller kept stays as it was

    cache.storeEntries({}, "/Empty", 5.0);
    const auto empty = cache.cachedEntries("/Empty", 5.0);
    ASSERT_TRUE(empty);  // an empty listing is a hit, not nothing
    EXPECT_TRUE(empty->empty());
}

TEST(DirectoryListingCache, HoldsAtMost1024Listings) {
    DirectoryListingCache cache;
    for (int i = 0; i < 1024; ++i) cache.storeEntries(listing("x"), "/f/" + std::to_string(i), 1.0);
    EXPECT_EQ(cache.count(), 1024u);
    cache.storeEntries(listing("x"), "/f/new", 1.0);
    EXPECT_EQ(cache.count(), 1024u);
    EXPECT_TRUE(cache.cachedEntries("/f/new", 1.0));
    int present = 0;
    for (int i = 0; i < 1024; ++i) present += cache.cachedEntries("/f/" + std::to_string(i), 1.0) ? 1 : 0;
    EXPECT_EQ(present, 1023);

    // At capacity, storing under a present key drops one listing first: another's or its own.
    cache.storeEntries(listing("y"), "/f/new", 2.0);
    EXPECT_TRUE(cache.count() == 1023u || cache.count() == 1024u);
    EXPECT_EQ(*cache.cachedEntries("/f/new", 2.0), listing("y"));
}
