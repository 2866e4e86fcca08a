#include "platform/ExtendedAttributes.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "platform/Error.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

using test::TempFolder;

class ExtendedAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = folder / "kick.wav";
        test::writeText(file, "RIFF");
        if (!ExtendedAttributes::supportsUserAttributes(file))
            GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    }
    TempFolder folder;
    std::filesystem::path file;
};

TEST_F(ExtendedAttributesTest, TagsRoundTripAsACommaSeparatedList) {
    ExtendedAttributes::setTags(file, {"Drums", "Kick", "Vintage 808"});
    EXPECT_EQ(*ExtendedAttributes::value(file, "user.xdg.tags"), "Drums,Kick,Vintage 808");
    EXPECT_EQ(ExtendedAttributes::tags(file), (std::vector<std::string>{"Drums", "Kick", "Vintage 808"}));

    ExtendedAttributes::setTags(file, {});
    EXPECT_FALSE(ExtendedAttributes::value(file, "user.xdg.tags").has_value());
    EXPECT_TRUE(ExtendedAttributes::tags(file).empty());
}

TEST_F(ExtendedAttributesTest, ReadsTagsOtherProgramsWrote) {
    struct Case { const char* stored; std::vector<std::string> tags; };
    const Case cases[] = {
        {"Drums", {"Drums"}},
        {"Drums, Kick", {"Drums", "Kick"}},
        {",Drums,,Kick,", {"Drums", "Kick"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ExtendedAttributes::setValue(file, "user.xdg.tags", c.stored);
        EXPECT_EQ(ExtendedAttributes::tags(file), c.tags);
    }
}

TEST_F(ExtendedAttributesTest, RefusesATagWithACommaAndKeepsTheOldTags) {
    ExtendedAttributes::setTags(file, {"Drums"});
    EXPECT_THROW(ExtendedAttributes::setTags(file, {"Loops", "Kick, Snare"}), Error);
    EXPECT_EQ(ExtendedAttributes::tags(file), std::vector<std::string>{"Drums"});
}

TEST_F(ExtendedAttributesTest, CommentRoundTripsAndEmptyRemovesIt) {
    EXPECT_EQ(ExtendedAttributes::comment(file), "");
    const std::string text = "Recorded at the studio \u2014 take 3, 24-bit";
    ExtendedAttributes::setComment(file, text);
    EXPECT_EQ(ExtendedAttributes::comment(file), text);
    ExtendedAttributes::setComment(file, "");
    EXPECT_FALSE(ExtendedAttributes::value(file, "user.xdg.comment").has_value());
    EXPECT_NO_THROW(ExtendedAttributes::removeValue(file, "user.xdg.comment"));
}

TEST_F(ExtendedAttributesTest, AMissingFileIsAnErrorForReadsAndWrites) {
    const auto missing = folder / "gone.wav";
    try {
        ExtendedAttributes::tags(missing);
        FAIL() << "reading a missing file succeeded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::noSuchFile);
    }
    EXPECT_THROW(ExtendedAttributes::setComment(missing, "x"), FileError);
}

TEST(ExtendedAttributes, AFileSystemWithoutUserAttributesGivesNothingOnReadAndASentenceOnWrite) {
    // /proc keeps no user attributes on any kernel.
    const std::filesystem::path file = "/proc/self/status";
    ASSERT_FALSE(ExtendedAttributes::supportsUserAttributes(file));
    EXPECT_TRUE(ExtendedAttributes::tags(file).empty());
    try {
        ExtendedAttributes::setTags(file, {"Drums"});
        FAIL() << "writing tags succeeded";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("does not support user extended attributes"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tl
