#include <gtest/gtest.h>

#include "library/AudioMLClassifer.h"
#include "platform/Resources.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

// Resources point at a folder of the test's own for the life of the object.
struct ScopedResources {
    explicit ScopedResources(const std::filesystem::path& folder) { setResourcesFolderForTesting(folder); }
    ~ScopedResources() { setResourcesFolderForTesting(std::nullopt); }
};

TEST(AudioMLClassifer, CategoryListTakesEveryNonEmptyLineAfterTheHeaderWhole) {
    test::TempFolder folder;
    ScopedResources resources(folder.path());
    EXPECT_FALSE(AudioMLClassifer::tonalithModelCategories()) << "missing list gives nothing";
    // Appears later: looked for again.
    test::writeText(folder / "TonalithCategories.csv", "category\nDrums: Kick\n\nPad, warm \n");
    const auto list = AudioMLClassifer::tonalithModelCategories();
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::string>{"Drums: Kick", "Pad, warm "}));
    // Kept for the life of the process.
    test::writeText(folder / "TonalithCategories.csv", "category\nOther\n");
    EXPECT_EQ(*AudioMLClassifer::tonalithModelCategories(), *list);
}

}  // namespace
}  // namespace tl
