// The browse bar's path items, full path, Up and Back for the folder on show and the column
// browser's root.
#include "library/BrowseBarState.h"

#include <gtest/gtest.h>

namespace tl {
namespace {

using Item = BrowseBarState::PathItem;

TEST(BrowseBarState, PathItemsUpAndBackFollowTheRoot) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> root;
        std::vector<Item> items;
        std::optional<std::string> fullPath;
        bool up;
    };
    const Case cases[] = {
        {"nothing on show", std::nullopt, "/", {}, std::nullopt, false},
        {"two below the top", "/home/sounds", "/",
         {{"/", "/"}, {"home", "//home"}, {"sounds", "//home/sounds"}}, std::nullopt, true},
        {"no column browser", "/home", std::nullopt, {{"/", "/"}, {"home", "//home"}}, std::nullopt, true},
        {"the top itself", "/", "/", {{"/", "/"}}, std::nullopt, false},
        {"at the root", "/media/lib", "/media/lib", {{"lib", "/media/lib"}}, std::nullopt, false},
        {"below the root", "/media/lib/Drums/Kicks", "/media/lib",
         {{"lib", "/media/lib"}, {"Drums", "/media/lib/Drums"}, {"Kicks", "/media/lib/Drums/Kicks"}}, std::nullopt, true},
        {"outside the root", "/media/library2", "/media/lib", {}, "/media/library2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = BrowseBarState::make(c.current, c.root, true);
        EXPECT_EQ(state.items, c.items);
        EXPECT_EQ(state.fullPath, c.fullPath);
        EXPECT_EQ(state.upEnabled, c.up);
        EXPECT_FALSE(state.backEnabled);
    }
    EXPECT_TRUE(BrowseBarState::make("/a", "/", false).backEnabled);
    EXPECT_TRUE(BrowseBarState::make(std::nullopt, "/", false).backEnabled);
}

}  // namespace
}  // namespace tl
