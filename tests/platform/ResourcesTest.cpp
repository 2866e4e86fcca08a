#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

TEST(Resources, FindsFilesAndFoldersInTheFolderAndOneLevelDown) {
    test::TempFolder folder;
    test::writeText(folder.path() / "Top.csv", "x");
    std::filesystem::create_directories(folder.path() / "models" / "Model.mlmodelc");
    setResourcesFolderForTesting(folder.path());

    EXPECT_EQ(resourceURL("Top", "csv"), folder.path() / "Top.csv");
    EXPECT_EQ(resourceURL("Model", "mlmodelc"), folder.path() / "models" / "Model.mlmodelc");
    EXPECT_FALSE(resourceURL("Missing", "csv"));
    EXPECT_FALSE(resourceURL("models/Model", "mlmodelc")) << "names never carry a path";
    EXPECT_FALSE(resourceURL("", "csv"));
    setResourcesFolderForTesting(std::nullopt);
}

TEST(Resources, TheBuildFindsTheSourceTreesResources) {
    auto folder = resourcesFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), "resources");
}

}  // namespace
}  // namespace tl
