#include <gtest/gtest.h>
#include <sys/mount.h>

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

// The table is kept between calls; a mount made or removed afterwards must still be seen.
TEST(Folders, MountsFollowChangesToTheMountTable) {
    tl::test::TempFolder temp;
    const fs::path point = temp / "Drive";
    fs::create_directories(point);
    auto listed = [&] {
        for (const auto& m : tl::folders::mounts())
            if (m.path == point) return true;
        return false;
    };
    EXPECT_FALSE(listed());
    if (::mount("tonalith-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "this environment may not mount a file system";
    EXPECT_TRUE(listed());
    EXPECT_EQ(tl::folders::mountHolding(point / "x.wav").fileSystemType, "tmpfs");
    ASSERT_EQ(::umount(point.c_str()), 0);
    EXPECT_FALSE(listed());
}
