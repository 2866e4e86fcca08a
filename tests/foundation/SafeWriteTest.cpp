#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <functional>
#include <regex>

#include "foundation/SafeWrite.h"
#include "mcp/MCPTool.h"
#include "platform/DateText.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/HostClock.h"
#include "support/PausedChild.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::ExistingFilePolicy;
using tl::test::readText;
using tl::test::writeText;

namespace {

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The message of the MCPToolError the check throws, or "" when it passes.
std::string refusal(const std::string& name) {
    try {
        tl::validateFileName(name, "kit name");
        return "";
    } catch (const tl::MCPToolError& e) {
        return e.what();
    }
}

int fileErrorCode(const std::function<void()>& action, std::string* path = nullptr) {
    try {
        action();
    } catch (const tl::FileError& e) {
        if (path) *path = e.path();
        return e.code();
    }
    return 0;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path());
    return out;
}

}  // namespace

TEST(SafeWrite, NameCheckTrimsAndNamesTheFirstBrokenRule) {
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"  Kick 01 \n", ""},
        {"   ", "kit name is empty"},
        {repeated("a", 200), ""},
        {repeated("\xC3\xA9", 100), ""},  // 200 bytes of two-byte characters
        {repeated("a", 200) + "/", "kit name is too long"},
        {"Drums/Kick", "kit name may not contain / \\ or :"},
        {"Drums\\Kick", "kit name may not contain / \\ or :"},
        {"Drums:Kick", "kit name may not contain / \\ or :"},
        {".hidden", "kit name may not start with a dot"},
        {"..", "kit name may not start with a dot"},
        {" Kick\t01 ", "kit name contains control characters"},
        {"Kick\xE2\x80\x8B" "01", "kit name contains control characters"},  // zero-width space (Cf)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.name), c.message);
    }
    EXPECT_EQ(tl::validateFileName("  Kick 01 \n", "name"), "Kick 01");
}

TEST(SafeWrite, TemporaryNamesAreHiddenSiblingsThatTheNameTestKnows) {
    const fs::path withExtension = tl::savingTemporaryURL("/sounds/Kick 01.wav");
    EXPECT_EQ(withExtension.parent_path(), fs::path("/sounds"));
    EXPECT_TRUE(std::regex_match(withExtension.filename().string(), std::regex(R"(\.Kick 01\.saving-[0-9A-F]{8}\.wav)")))
        << withExtension;
    const fs::path bare = tl::savingTemporaryURL("/sounds/README");
    EXPECT_TRUE(std::regex_match(bare.filename().string(), std::regex(R"(\.README\.saving-[0-9A-F]{8})"))) << bare;
    EXPECT_NE(tl::savingTemporaryURL("/sounds/Kick 01.wav"), withExtension);

    struct Case {
        std::string name;
        bool temporary;
    };
    const Case cases[] = {
        {withExtension.filename().string(), true},
        {bare.filename().string(), true},
        {".Kick.saving-0A1B2C3D.", true},
        {".Kick.saving-\xEF\xBC\x90\xEF\xBC\xA1" "1B2C3D.wav", true},  // fullwidth 0 and A
        {".Kick.saving-0a1b2c3d.wav", false},
        {".Kick.saving-0A1B2C3.wav", false},
        {".Kick.saving-0A1B2C3", false},
        {".Kick.saving-0A1B2C3D.tar.gz", false},
        {".Kick.saving-0A1B2C3Dx", false},
        {"Kick.saving-0A1B2C3D.wav", false},
        {".Kick 01.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tl::isSavingTemporaryName(c.name), c.temporary);
    }
}

TEST(SafeWrite, LongNamesAreFittedBetweenWholeCharactersWithAHashOfTheMiddle) {
    const fs::path folder = "/renders";
    const std::string exact = repeated("a", 196) + ".wav";
    EXPECT_EQ(tl::fittedFileURL(folder / exact, 200), folder / exact);

    // 140 bytes of head, "~", the hash of the twelve M's, "_", 48 bytes of tail: 200 in all.
    const std::string known = repeated("h", 140) + repeated("M", 12) + repeated("t", 48);
    const fs::path fitted = tl::fittedFileURL(folder / (known + ".wav"), 200);
    EXPECT_EQ(fitted, folder / (repeated("h", 140) + "~df15c9_" + repeated("t", 48) + ".wav"));

    const fs::path ascii = tl::fittedFileURL(folder / (repeated("x", 300) + ".wav"), 200);
    EXPECT_EQ(ascii.parent_path(), folder);
    EXPECT_EQ(ascii.filename().string().size(), 200u);

    // "e" + combining acute is one character of three bytes: 46 of them fill 138 of the 140
    // head bytes, and no "e" is parted from its accent.
    const std::string accented = "e\xCC\x81";
    const std::string fittedAccents = tl::fittedFileURL(folder / (repeated(accented, 100) + ".wav"), 200).filename().string();
    const std::string expectedHead = repeated(accented, 46), expectedTail = repeated(accented, 16);
    EXPECT_EQ(fittedAccents.substr(0, expectedHead.size() + 1), expectedHead + "~");
    EXPECT_EQ(fittedAccents.substr(fittedAccents.size() - expectedTail.size() - 5), "_" + expectedTail + ".wav");

    // Names that differ only in the middle stay apart.
    const std::string a = repeated("h", 150) + "one" + repeated("t", 150);
    const std::string b = repeated("h", 150) + "two" + repeated("t", 150);
    EXPECT_NE(tl::fittedFileURL(folder / a, 200), tl::fittedFileURL(folder / b, 200));

    // A long extension leaves the head its 16 bytes; head and tail then cover the whole name.
    const std::string shortBase = repeated("s", 60);
    const std::string longExtension = repeated("e", 150);
    EXPECT_EQ(tl::fittedFileURL(folder / (shortBase + "." + longExtension), 200),
              folder / (repeated("s", 16) + "~1c9dc5_" + repeated("s", 48) + "." + longExtension));
}

TEST(SafeWrite, CheckWritableRefusesOnlyToReplaceAReadOnlyFile) {
    tl::test::TempFolder folder;
    const fs::path locked = folder / "locked.wav";
    writeText(locked, "old");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    std::string path;
    EXPECT_EQ(fileErrorCode([&] { tl::checkWritable(locked, ExistingFilePolicy::replace); }, &path),
              tl::FileError::writeNoPermission);
    EXPECT_EQ(path, locked.string());
    EXPECT_EQ(fileErrorCode([&] { tl::checkWritable(locked, ExistingFilePolicy::trash); }), 0);
    EXPECT_EQ(fileErrorCode([&] { tl::checkWritable(locked, ExistingFilePolicy::refuse); }), 0);
    EXPECT_EQ(fileErrorCode([&] { tl::checkWritable(folder / "new.wav", ExistingFilePolicy::replace); }), 0);
}

TEST(SafeWrite, MoveIntoPlaceFollowsThePolicyForAnExistingTarget) {
    tl::test::TempFolder folder;
    const fs::path trashFiles = tl::test::testHome() / ".local/share/Trash/files";
    struct Case {
        ExistingFilePolicy policy;
        int code;
        std::string targetAfter;
        bool temporaryLeft;
        bool oldInTrash;
    };
    const Case cases[] = {
        {ExistingFilePolicy::refuse, tl::FileError::writeFileExists, "old", true, false},
        {ExistingFilePolicy::replace, 0, "new", false, false},
        {ExistingFilePolicy::trash, 0, "new", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        const fs::path target = folder / ("Kick " + std::to_string(static_cast<int>(c.policy)) + ".wav");
        writeText(target, "old");
        const fs::path temporary = tl::savingTemporaryURL(target);
        writeText(temporary, "new");
        std::string path;
        EXPECT_EQ(fileErrorCode([&] { tl::moveIntoPlace(temporary, target, c.policy); }, &path), c.code);
        if (c.code) {
            EXPECT_EQ(path, target.string());
        }
        EXPECT_EQ(readText(target), c.targetAfter);
        EXPECT_EQ(fs::exists(temporary), c.temporaryLeft);
        bool oldInTrash = false;
        for (const auto& trashed : filesIn(trashFiles))
            oldInTrash = oldInTrash || (trashed.filename().string().rfind(target.filename().string(), 0) == 0 &&
                                        readText(trashed) == "old");
        EXPECT_EQ(oldInTrash, c.oldInTrash);
    }

    // With no file at the target every policy simply moves the new file in.
    for (auto policy : {ExistingFilePolicy::replace, ExistingFilePolicy::trash, ExistingFilePolicy::refuse}) {
        const fs::path target = folder / ("fresh " + std::to_string(static_cast<int>(policy)) + ".wav");
        const fs::path temporary = tl::savingTemporaryURL(target);
        writeText(temporary, "new");
        tl::moveIntoPlace(temporary, target, policy);
        EXPECT_EQ(readText(target), "new");
        EXPECT_FALSE(fs::exists(temporary));
    }
}

TEST(SafeWrite, ADanglingLinkAtTheTargetIsAnExistingFileNotAFreeName) {
    tl::test::TempFolder folder;
    const fs::path target = folder / "Kick.wav";
    fs::create_symlink(folder / "gone.wav", target);
    const fs::path temporary = tl::savingTemporaryURL(target);
    writeText(temporary, "new");
    EXPECT_EQ(fileErrorCode([&] { tl::moveIntoPlace(temporary, target, ExistingFilePolicy::refuse); }),
              tl::FileError::writeFileExists);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_FALSE(fs::exists(folder / "gone.wav"));
}

TEST(SafeWrite, TrashPolicyBringsTheOldFileBackWhenTheNewOneCannotMoveIn) {
    tl::test::TempFolder folder;
    const fs::path target = folder / "Kick.wav";
    writeText(target, "old");
    const fs::path missingTemporary = tl::savingTemporaryURL(target);
    EXPECT_EQ(fileErrorCode([&] { tl::moveIntoPlace(missingTemporary, target, ExistingFilePolicy::trash); }),
              tl::FileError::noSuchFile);
    EXPECT_EQ(readText(target), "old");
}

TEST(SafeWrite, ReplacingKeepsTheOldFilesPermissionsAndTags) {
    tl::test::TempFolder folder;
    const fs::path target = folder / "Kick.wav";
    writeText(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const std::string tags = "Kick,Drums";
    const bool hasXattrs = ::setxattr(target.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0) == 0;

    tl::writeFileSafely(target, "new", ExistingFilePolicy::replace);
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    if (hasXattrs) {
        char value[64] = {};
        const ssize_t size = ::getxattr(target.c_str(), "user.xdg.tags", value, sizeof value);
        EXPECT_EQ(std::string(value, size > 0 ? static_cast<size_t>(size) : 0), tags);
    }
}

TEST(SafeWrite, WriteFileSafelyLeavesNoTemporaryAndKeepsTheOldFileOnFailure) {
    tl::test::TempFolder folder;
    const fs::path target = folder / "Mix.wav";
    tl::writeFileSafely(target, "first", ExistingFilePolicy::refuse);
    EXPECT_EQ(readText(target), "first");

    EXPECT_EQ(fileErrorCode([&] { tl::writeFileSafely(target, "second", ExistingFilePolicy::refuse); }),
              tl::FileError::writeFileExists);
    EXPECT_THROW(tl::writeFileSafely(
                     target,
                     [](const fs::path& temporary) {
                         writeText(temporary, "half");
                         throw tl::Error("the render failed");
                     },
                     ExistingFilePolicy::replace),
                 tl::Error);
    EXPECT_EQ(readText(target), "first");
    EXPECT_EQ(filesIn(folder.path()), std::vector<fs::path>{target});
}

TEST(SafeWrite, UnreadableCacheIsSetAsideWithTheTimeInItsNameAndNeverOverwrites) {
    tl::setNowSourceForTesting([] { return *tl::parseIso8601("2025-03-01T14:05:09Z"); });
    tl::test::TempFolder folder;
    const fs::path index = folder / "index.json";
    writeText(index, "{broken");
    const auto aside = tl::setAsideUnreadableCache(index);
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, folder / "index.unreadable-2025-03-01T14-05-09Z.json");
    EXPECT_EQ(readText(*aside), "{broken");
    EXPECT_FALSE(fs::exists(index));

    // A second failure in the same second finds the name taken and leaves both files alone.
    writeText(index, "{also broken");
    EXPECT_FALSE(tl::setAsideUnreadableCache(index));
    EXPECT_EQ(readText(index), "{also broken");
    EXPECT_EQ(readText(*aside), "{broken");

    EXPECT_FALSE(tl::setAsideUnreadableCache(folder / "missing.json"));
    tl::setNowSourceForTesting(nullptr);
}

// A run killed while writing leaves its hidden temporary; the next write into that folder
// removes it, but not the temporary of a write still under way in another process, nor a
// person's file that only looks like one.
TEST(SafeWrite, TheNextWriteIntoAFolderRemovesWhatAKilledWriteLeft) {
    tl::test::TempFolder folder;
    auto stopMidway = [&](const std::string& name) {
        return [&folder, name](const tl::test::PausedChild::Pause& pause) {
            tl::writeFileSafely(
                folder / name,
                [&](const fs::path& temporary) {
                    writeText(temporary, "half a mix");
                    pause();
                },
                ExistingFilePolicy::replace);
        };
    };
    tl::test::PausedChild live(stopMidway("Live.wav"));
    tl::test::PausedChild(stopMidway("Mix.wav")).kill();
    writeText(folder / "Mix.saving-0A1B2C3D.wav", "mine");
    auto hidden = [&](const std::string& start) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind(start, 0) == 0) names.push_back(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(hidden(".Mix.saving-").size(), 1u);

    tl::writeFileSafely(folder / "Other.wav", "other", ExistingFilePolicy::refuse);
    EXPECT_TRUE(hidden(".Mix.saving-").empty());
    ASSERT_EQ(hidden(".Live.saving-").size(), 1u);
    EXPECT_EQ(readText(folder / hidden(".Live.saving-").front()), "half a mix");
    EXPECT_EQ(readText(folder / "Mix.saving-0A1B2C3D.wav"), "mine");
    EXPECT_EQ(readText(folder / "Other.wav"), "other");
    EXPECT_FALSE(fs::exists(folder / "Mix.wav"));
}
