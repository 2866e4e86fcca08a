#include "metadata/FileAnnotationStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "metadata/FinderComment.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Notifications.h"
#include "support/TestSupport.h"

namespace tl {
namespace fs = std::filesystem;
using test::TempFolder;
using test::readText;
using test::writeText;

namespace {

struct ChangeCounter {
    int count = 0;
    Observation observation = NotificationCenter::shared().observe(fileAnnotationStoreDidChange,
                                                                   [this](const Notification&) { ++count; });
};

std::optional<std::string> rawComment(const fs::path& file) {
    return ExtendedAttributes::value(file, ExtendedAttributes::commentName);
}

// The test home sits on the machine's temporary file system, which may keep no user attributes.
bool attributesWork(const fs::path& file) { return ExtendedAttributes::supportsUserAttributes(file); }

}  // namespace

TEST(FileAnnotationStore, KeepsEntriesByStandardizedPathAndRemovesEmptyOnes) {
    TempFolder folder;
    const fs::path file = folder / "FileAnnotations.json";
    ChangeCounter changes;
    FileAnnotationStore store(file);

    EXPECT_EQ(store.annotation("/a/never.wav"), FileAnnotation{});

    ASSERT_TRUE(store.setAnnotation({3, "warm/dark", "warm/dark"}, "/a/b/../c.wav"));
    EXPECT_EQ(store.annotation("/a/c.wav").rating, 3);
    EXPECT_EQ(store.annotation("/a/./c.wav/").comment, "warm/dark");
    EXPECT_EQ(changes.count, 1);

    // Written compact with "/" escaped; a second store reads the same map back.
    const std::string text = readText(file);
    EXPECT_NE(text.find(R"("\/a\/c.wav")"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(FileAnnotationStore(file).map(), store.map());

    // Rating 0 and no comment drop the entry even with a written comment left; still saved.
    ASSERT_TRUE(store.setAnnotation({0, "", "old"}, "/a/c.wav"));
    EXPECT_TRUE(store.map().empty());
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(readText(file), "{}");
}

TEST(FileAnnotationStore, SymbolicLinkAndTargetAreDifferentEntries) {
    TempFolder folder;
    writeText(folder / "t.wav", "x");
    fs::create_symlink(folder / "t.wav", folder / "link.wav");
    FileAnnotationStore store(folder / "a.json");
    store.setAnnotation({4, ""}, folder / "t.wav");
    EXPECT_EQ(store.annotation(folder / "link.wav").rating, 0);
}

TEST(FileAnnotationStore, MovesAnEntryWithARenamedFile) {
    TempFolder folder;
    FileAnnotationStore store(folder / "a.json");
    store.setAnnotation({2, "snare"}, "/s/old.wav");
    EXPECT_TRUE(store.moveAnnotation("/s/old.wav", "/s/sub/../new.wav"));
    EXPECT_EQ(store.annotation("/s/new.wav"), (FileAnnotation{2, "snare", std::nullopt}));
    EXPECT_EQ(store.annotation("/s/old.wav"), FileAnnotation{});
    EXPECT_FALSE(store.moveAnnotation("/s/none.wav", "/s/other.wav"));
}

// A damaged file is renamed aside with everything in it; the store starts empty and its next
// save writes a fresh file instead of overwriting the old one.
TEST(FileAnnotationStore, SetsAsideAFileThatDoesNotDecode) {
    const std::string damaged[] = {
        R"({"/a.wav":{"rating":3}})",                       // an entry without its comment
        R"({"/a.wav":{"rating":"3","comment":"x"}})",       // a rating that is text
        R"({"/a.wav":{"rating":3,"comment":"x","writtenFinderComment":1}})",
        "[1,2]",
        "{\"/a.wav\":",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        TempFolder folder;
        const fs::path file = folder / "FileAnnotations.json";
        writeText(file, text);
        FileAnnotationStore store(file);
        EXPECT_TRUE(store.map().empty());
        const auto names = test::namesIn(folder.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("FileAnnotations.unreadable-", 0), 0u) << names[0];
        EXPECT_EQ(readText(folder / names[0]), text);

        EXPECT_TRUE(store.setAnnotation({1, ""}, "/b.wav"));
        EXPECT_EQ(test::namesIn(folder.path()).size(), 2u);
    }
}

TEST(FileAnnotationStore, AFailedSaveIsReportedAndNotAnnounced) {
    TempFolder folder;
    const fs::path file = folder / "a.json";
    FileAnnotationStore store(file);
    // A folder that appeared in the file's place cannot be replaced by it.
    writeText(file / "in-the-way", "x");
    ChangeCounter changes;
    EXPECT_FALSE(store.setAnnotation({5, "kept in memory"}, "/x.wav"));
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(store.annotation("/x.wav").rating, 5);
}

TEST(FileAnnotationStore, AFolderInTheFilesPlaceIsLeftAlone) {
    TempFolder folder;
    const fs::path file = folder / "FileAnnotations.json";
    writeText(file / "kept", "x");
    FileAnnotationStore store(file);
    EXPECT_FALSE(store.setAnnotation({2, ""}, "/a.wav"));
    EXPECT_EQ(test::namesIn(folder.path()), std::vector<std::string>{"FileAnnotations.json"});
    EXPECT_EQ(readText(file / "kept"), "x");
}

TEST(FileAnnotationStore, AnUnreadableFileThatCannotBeSetAsideIsNeverOverwritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root renames inside read-only folders";
    TempFolder folder;
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    const fs::path file = locked / "FileAnnotations.json";
    writeText(file, "not json");
    ::chmod(locked.c_str(), 0500);
    FileAnnotationStore store(file);
    ::chmod(locked.c_str(), 0700);
    ChangeCounter changes;
    EXPECT_FALSE(store.setAnnotation({1, "x"}, "/a.wav"));
    EXPECT_EQ(readText(file), "not json");
    EXPECT_EQ(changes.count, 0);
}

// Saves from several threads at once: whichever runs last, the file holds the final map.
TEST(FileAnnotationStore, ConcurrentSavesLeaveTheNewestMapOnDisk) {
    TempFolder folder;
    const fs::path file = folder / "a.json";
    FileAnnotationStore store(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 60; ++i)
                store.setAnnotation({1 + (i % 5), "c"}, "/t" + std::to_string(t) + "/" + std::to_string(i) + ".wav");
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(store.map().size(), 480u);
    EXPECT_EQ(FileAnnotationStore(file).map(), store.map());
}

TEST(FinderComment, WritesOnlyOverEmptyOwnOrShownComments) {
    TempFolder folder;
    const fs::path file = folder / "s.wav";
    writeText(file, "x");
    if (!attributesWork(file)) GTEST_SKIP() << "no user attributes here";

    // Nothing there yet: a comment is written; an empty one changes nothing.
    EXPECT_EQ(writeFinderComment("", file, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(rawComment(file), std::nullopt);
    EXPECT_EQ(writeFinderComment("mine", file, std::nullopt, std::nullopt), "mine");

    // Typed by the person elsewhere: kept unless it is what the program wrote or the editor showed.
    ExtendedAttributes::setComment(file, "typed");
    EXPECT_EQ(writeFinderComment("new", file, "mine", "mine"), std::nullopt);
    EXPECT_EQ(rawComment(file), "typed");
    EXPECT_EQ(writeFinderComment("new", file, std::nullopt, "typed"), "new");
    // Canonically equal texts match: "é" composed against "e" + combining acute.
    EXPECT_EQ(writeFinderComment("caf\u00e9 2", file, "new", std::nullopt), "caf\u00e9 2");
    EXPECT_EQ(writeFinderComment("x", file, "cafe\u0301 2", std::nullopt), "x");
    // Emptying our own comment removes the attribute.
    EXPECT_EQ(writeFinderComment("", file, "x", std::nullopt), std::nullopt);
    EXPECT_EQ(rawComment(file), std::nullopt);

    // A value that is not text is never read as a comment nor replaced.
    ExtendedAttributes::setValue(file, ExtendedAttributes::commentName, std::string("\xff\xfe", 2));
    EXPECT_EQ(currentFinderComment(file), "");
    EXPECT_EQ(writeFinderComment("y", file, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(rawComment(file), std::string("\xff\xfe", 2));
}

TEST(FinderComment, RefusesFoldersLinksAndMissingFiles) {
    TempFolder folder;
    writeText(folder / "t.wav", "x");
    if (!attributesWork(folder / "t.wav")) GTEST_SKIP() << "no user attributes here";
    fs::create_symlink(folder / "t.wav", folder / "link.wav");
    for (const fs::path& url : {folder / "link.wav", folder.path(), folder / "missing.wav", fs::path("rel.wav")}) {
        SCOPED_TRACE(url.string());
        EXPECT_FALSE(openForAttributes(url));
        EXPECT_EQ(writeFinderComment("c", url, std::nullopt, std::nullopt), std::nullopt);
    }
    EXPECT_EQ(rawComment(folder / "t.wav"), std::nullopt);
}

TEST(FileComments, ChangingACommentTrimsMirrorsAndLeavesATypedOneAlone) {
    const fs::path file = test::testHome() / "comment-me.wav";
    writeText(file, "x");
    if (!attributesWork(file)) GTEST_SKIP() << "no user attributes here";
    FileAnnotationStore& store = FileAnnotationStore::shared();

    // An 800-character comment: all of it stored, the first 750 characters mirrored.
    const std::string longComment(800, 'a');
    ASSERT_TRUE(changeFileComment(file, "  " + longComment + "\n", std::nullopt));
    EXPECT_EQ(store.annotation(file).comment, longComment);
    EXPECT_EQ(store.annotation(file).writtenFinderComment, std::string(750, 'a'));
    EXPECT_EQ(rawComment(file), std::string(750, 'a'));

    // Someone types X elsewhere; the editor shows the stored text, so X stays and nothing is
    // recorded as written.
    ExtendedAttributes::setComment(file, "X");
    ASSERT_TRUE(changeFileComment(file, "Z", longComment));
    EXPECT_EQ(store.annotation(file), (FileAnnotation{0, "Z", std::nullopt}));
    EXPECT_EQ(rawComment(file), "X");
    EXPECT_EQ(commentForEditing(file), "Z");

    // With nothing stored the editor offers X; saving X2 takes it over.
    ASSERT_TRUE(store.setAnnotation({}, file));
    EXPECT_EQ(commentForEditing(file), "X");
    ASSERT_TRUE(changeFileComment(file, "X2", commentForEditing(file)));
    EXPECT_EQ(rawComment(file), "X2");
    EXPECT_EQ(store.annotation(file).writtenFinderComment, "X2");
}

TEST(FileComments, RatingsAreClampedAndKeepTheComment) {
    const fs::path file = "/nowhere/rated.wav";
    FileAnnotationStore::shared().setAnnotation({1, "kept", "kept"}, file);
    for (const auto& [given, stored] : {std::pair<int64_t, int64_t>{7, 5}, {-2, 0}, {3, 3}}) {
        SCOPED_TRACE(given);
        setFileRating(file, given);
        EXPECT_EQ(FileAnnotationStore::shared().annotation(file), (FileAnnotation{stored, "kept", "kept"}));
    }
}

}  // namespace tl
