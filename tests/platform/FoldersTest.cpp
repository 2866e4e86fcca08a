#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::folders::isWithin;
using tl::folders::standardized;

TEST(Folders, StandardizedResolvesDotsAndSeparatorsLexically) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c"}, {"/", "/"}, {"/..", "/"}, {"/../x", "/x"},
        {"rel/../x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(standardized(c.in), fs::path(c.out));
    }
}

TEST(Folders, IsWithinComparesWholeComponents) {
    EXPECT_TRUE(isWithin("/home/a", "/home/a"));
    EXPECT_TRUE(isWithin("/home/a/b", "/home/a"));
    EXPECT_TRUE(isWithin("/home/a/b", "/"));
    EXPECT_FALSE(isWithin("/home/ab", "/home/a"));
    EXPECT_FALSE(isWithin("/home", "/home/a"));
}

TEST(Folders, XdgFoldersFollowTheEnvironment) {
    const fs::path home = tl::test::testHome();
    EXPECT_EQ(tl::folders::home(), home);
    EXPECT_EQ(tl::folders::documents(), home / "Documents");
    EXPECT_EQ(tl::folders::applicationSupport(), home / ".local/share/Tonalith");
    EXPECT_EQ(tl::folders::userCaches(), home / ".cache");
    EXPECT_EQ(tl::folders::config(), home / ".config/Tonalith");
}

TEST(Folders, MountsAreReadFromTheKernelAndTheRootHoldsEverything) {
    const auto all = tl::folders::mounts();
    ASSERT_FALSE(all.empty());
    bool sawRoot = false;
    for (const auto& m : all) sawRoot = sawRoot || m.path == "/";
    EXPECT_TRUE(sawRoot);
    EXPECT_TRUE(isWithin(tl::test::testHome(), tl::folders::mountHolding(tl::test::testHome()).path));
    EXPECT_EQ(tl::folders::mountHolding("/proc/self").path, "/proc");
}
