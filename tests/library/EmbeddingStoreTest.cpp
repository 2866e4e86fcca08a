#include <gtest/gtest.h>

#include "metadata/EmbeddingStore.h"

using namespace tl;

TEST(EmbeddingStore, PutReplacesOnlyTheSameEnginesVector) {
    auto& store = EmbeddingStore::shared();
    store.put("/s/a.wav", {{"Drums: Kick", 0.75}, {"Pad", 0.25}}, "classic");
    store.put("/s/a.wav", {{"x", 1.0}}, "clap-ears");
    store.put("/s/a.wav", {{"Pad", 1.0}}, "classic");
    EXPECT_EQ(store.vector("/s/a.wav", "classic"), (EmbeddingStore::Vector{{"Pad", 1.0}}));
    EXPECT_EQ(store.vector("/s/a.wav", "clap-ears"), (EmbeddingStore::Vector{{"x", 1.0}}));
    EXPECT_FALSE(store.vector("/s/b.wav", "classic"));
}
