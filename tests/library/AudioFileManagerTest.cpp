#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "audio/processing/ProcessProgressPanel.h"
#include "library/AudioMLItem.h"
#include "library/files/AudioFileManager.h"
#include "library/files/FileTransfer.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/WriterTemporaries.h"
#include "ScanFixtures.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
namespace fs = std::filesystem;
using Place = AudioFileManagerPrompts::Place;

namespace {

// Answers alerts from a script (by button title) and remembers what was asked.
struct ScriptedPrompts : AudioFileManagerPrompts {
    struct Asked {
        std::string text;
        std::vector<std::string> buttons;
        Place place;
    };
    std::deque<std::string> answers;
    std::vector<Asked> asked;
    bool option = false;
    std::optional<fs::path> folder;

    int runAlert(const std::string& text, const std::vector<std::string>& buttons, Place place) override {
        asked.push_back({text, buttons, place});
        if (answers.empty()) return -1;
        const std::string answer = answers.front();
        answers.pop_front();
        const auto found = std::find(buttons.begin(), buttons.end(), answer);
        return found == buttons.end() ? -1 : static_cast<int>(found - buttons.begin());
    }
    bool isOptionKeyDown() override { return option; }
    std::optional<fs::path> chooseDestination() override { return folder; }
    std::optional<fs::path> chooseExportFolder() override { return folder; }
};

struct RecordingPanel : ProcessProgressPanel {
    std::vector<std::string> texts;
    std::vector<int> values;
    int shown = 0, closed = 0;
    int cancelAfterUpdates = -1;
    std::function<void()> onUpdate;

    void show(const std::string& text, int, bool showCancel) override {
        ++shown;
        texts.push_back(text);
        EXPECT_TRUE(showCancel);
    }
    void update(const std::string& text, int value) override {
        texts.push_back(text);
        values.push_back(value);
        if (onUpdate) onUpdate();
    }
    bool cancelState() const override {
        return cancelAfterUpdates >= 0 && static_cast<int>(values.size()) >= cancelAfterUpdates;
    }
    void close() override { ++closed; }
};

std::shared_ptr<AudioMLItem> item(const fs::path& url, std::optional<std::string> category = std::nullopt) {
    auto made = std::make_shared<AudioMLItem>(AudioMLItem::ForCSV{}, url, category.value_or(""));
    made->category = category;
    return made;
}

fs::path trashed(const std::string& name) { return folders::home() / ".local/share/Trash/files" / name; }

struct Fixture {
    TempFolder source, target;
    ScriptedPrompts prompts;
    RecordingPanel panel;
    AudioFileManager manager{prompts, panel};
};

}  // namespace

TEST(AudioFileManager, SerializedPathTakesTheNextFreeNumber) {
    TempFolder folder;
    struct Case {
        std::vector<std::string> present;
        std::string asked, expected;
    };
    const Case cases[] = {
        {{}, "Kick.wav", "Kick.wav"},
        {{"Kick.wav"}, "Kick.wav", "Kick 001.wav"},
        {{"Kick.wav", "Kick 001.wav"}, "Kick.wav", "Kick 002.wav"},
        {{"Loop 007.aif"}, "Loop 007.aif", "Loop 008.aif"},
        {{"Hat 12.wav"}, "Hat 12.wav", "Hat 12 001.wav"},
        {{"Kick 999.wav"}, "Kick 999.wav", "Kick 1000.wav"},
        {{"Notes"}, "Notes", "Notes 001"},
    };
    for (const auto& c : cases) {
        TempFolder here;
        for (const auto& name : c.present) writeBytes(here / name, 4);
        EXPECT_EQ(AudioFileManager::serializedPath(here / c.asked), here / c.expected) << c.asked;
    }
}

TEST(AudioFileManager, OneCollidingCopyAsksYesOrNoAndSendsTheOldFileToTheTrash) {
    Fixture f;
    writeText(f.source / "Kick.wav", "new");
    writeText(f.target / "Kick.wav", "old");

    f.prompts.answers = {"YES", "NO"};
    f.manager.copyItems({f.source / "Kick.wav"}, f.target.path(), true);
    ASSERT_EQ(f.prompts.asked.size(), 2u);
    EXPECT_EQ(f.prompts.asked[0].text, "Copy 1 item?");
    EXPECT_EQ(f.prompts.asked[0].place, Place::mainWindow);
    EXPECT_EQ(f.prompts.asked[1].text, "The file 'Kick.wav' already exits, replace?");
    EXPECT_EQ(f.prompts.asked[1].buttons, (std::vector<std::string>{"YES", "NO"}));
    EXPECT_EQ(f.prompts.asked[1].place, Place::progressPanel);
    EXPECT_EQ(readText(f.target / "Kick.wav"), "old");
    EXPECT_EQ(f.panel.texts.front(), "Starting copy of 1 items");
    EXPECT_EQ(f.panel.closed, 1);

    f.prompts.asked.clear();
    f.prompts.answers = {"YES", "YES"};
    f.manager.copyItems({f.source / "Kick.wav"}, f.target.path(), true);
    EXPECT_EQ(readText(f.target / "Kick.wav"), "new");
    EXPECT_EQ(readText(trashed("Kick.wav")), "old");
    EXPECT_EQ(f.panel.texts.back(), "Copying 1 of 1 'Kick.wav'");
}

TEST(AudioFileManager, ApplyToAllReplacesTheRestOfTheBatchOnly) {
    Fixture f;
    std::vector<fs::path> urls;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeText(f.source / name, std::string("new ") + name);
        writeText(f.target / name, "old");
        urls.push_back(f.source / name);
    }
    f.prompts.option = true;  // no confirmation
    f.prompts.answers = {"Apply to All"};
    f.manager.copyItems(urls, f.target.path(), true);
    ASSERT_EQ(f.prompts.asked.size(), 1u);
    EXPECT_EQ(f.prompts.asked[0].buttons, (std::vector<std::string>{"YES", "Apply to All", "Skip", "Stop"}));
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_EQ(readText(f.target / name), std::string("new ") + name);
    EXPECT_EQ(f.panel.values, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(f.manager.applyToAll);

    // A later batch asks again; Skip leaves that file, Stop ends the batch.
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeText(f.target / name, "old");
    f.prompts.asked.clear();
    f.prompts.answers = {"Skip", "Stop"};
    f.manager.copyItems(urls, f.target.path(), true);
    EXPECT_EQ(f.prompts.asked.size(), 2u);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_EQ(readText(f.target / name), "old");
}

TEST(AudioFileManager, ConfirmationsFollowOptionWarnAndTheCount) {
    Fixture f;
    writeText(f.source / "a.wav", "a");
    writeText(f.source / "b.wav", "b");
    f.prompts.answers = {"NO"};
    f.manager.copyItems({f.source / "a.wav", f.source / "b.wav"}, f.target.path(), true);
    EXPECT_EQ(f.prompts.asked.at(0).text, "Copy 2 items?");
    EXPECT_EQ(f.panel.shown, 0);  // NO ends before the panel opens
    EXPECT_FALSE(fs::exists(f.target / "a.wav"));

    f.prompts.asked.clear();
    f.manager.copyItems({f.source / "a.wav"}, f.target.path(), false);  // warn false never confirms
    EXPECT_TRUE(f.prompts.asked.empty());
    EXPECT_EQ(readText(f.target / "a.wav"), "a");

    // Copying onto the file's own folder does nothing and asks nothing, also through a link.
    f.manager.copyItems({f.source / "b.wav"}, f.source.path(), false);
    fs::create_directory_symlink(f.source.path(), f.target / "linked");
    f.prompts.answers = {"YES"};  // would send the source itself to the Trash
    f.manager.copyItems({f.source / "b.wav"}, f.target / "linked", false);
    EXPECT_EQ(readText(f.source / "b.wav"), "b");
    EXPECT_TRUE(f.prompts.asked.empty());
    f.prompts.answers.clear();
    EXPECT_TRUE(f.prompts.asked.empty());
    EXPECT_EQ(f.panel.values.size(), 1u);

    f.prompts.answers = {"NO", "NO"};
    auto moved = item(f.source / "b.wav");
    f.manager.moveItems({moved}, f.target.path());
    f.manager.moveURLsToTrash({f.source / "b.wav"});
    EXPECT_EQ(f.prompts.asked.at(0).text, "Move 1 item?");
    EXPECT_EQ(f.prompts.asked.at(1).text, "Move 1 item to the trash?");
    EXPECT_TRUE(fs::exists(f.source / "b.wav"));
}

TEST(AudioFileManager, CancelStopsAfterTheFileBeingCopied) {
    Fixture f;
    std::vector<fs::path> urls;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeText(f.source / name, name);
        urls.push_back(f.source / name);
    }
    f.panel.cancelAfterUpdates = 1;
    f.manager.copyItems(urls, f.target.path(), false);
    EXPECT_TRUE(fs::exists(f.target / "a.wav"));
    EXPECT_FALSE(fs::exists(f.target / "b.wav"));
    EXPECT_EQ(f.panel.closed, 1);
}

TEST(AudioFileManager, AFileThatAppearsAfterTheCheckIsNeverReplaced) {
    Fixture f;
    writeText(f.source / "a.wav", "mine");
    auto moving = item(f.source / "a.wav");
    // The panel update comes between the collision check and the copy or move.
    f.panel.onUpdate = [&] { writeText(f.target / "a.wav", "theirs"); };
    f.prompts.option = true;
    f.prompts.answers = {"Skip"};
    f.manager.copyItems({f.source / "a.wav"}, f.target.path(), true);
    EXPECT_EQ(f.prompts.asked.at(0).text, "The file 'a.wav' could not be copied.");
    EXPECT_EQ(readText(f.target / "a.wav"), "theirs");

    fs::remove(f.target / "a.wav");
    f.prompts.answers = {"Skip"};
    f.manager.moveItems({moving}, f.target.path());
    EXPECT_EQ(f.prompts.asked.at(1).text, "The file 'a.wav' could not be moved.");
    EXPECT_EQ(readText(f.target / "a.wav"), "theirs");
    EXPECT_EQ(readText(f.source / "a.wav"), "mine");
    EXPECT_EQ(*moving->url, f.source / "a.wav");
    // No temporary copy is left beside the destination.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.target.path()), fs::directory_iterator()), 1);
}

TEST(AudioFileManager, AFailedMoveCanBeSkippedAndTheRestMove) {
    Fixture f;
    writeText(f.source / "a.wav", "a");
    writeText(f.source / "c.wav", "c");
    auto a = item(f.source / "a.wav"), missing = item(f.source / "b.wav"), c = item(f.source / "c.wav"),
         none = std::make_shared<AudioMLItem>(AudioMLItem::ForCSV{}, std::nullopt, "");
    f.prompts.answers = {"YES", "Skip"};
    f.manager.moveItems({a, missing, none, c}, f.target.path());
    EXPECT_EQ(f.prompts.asked.at(0).text, "Move 4 items?");
    EXPECT_EQ(f.prompts.asked.at(1).text, "The file 'b.wav' could not be moved.");
    EXPECT_EQ(f.prompts.asked.at(1).buttons, (std::vector<std::string>{"Skip", "Stop"}));
    EXPECT_EQ(*a->url, f.target / "a.wav");
    EXPECT_EQ(*missing->url, f.source / "b.wav");
    EXPECT_EQ(*c->url, f.target / "c.wav");
    EXPECT_EQ(readText(f.target / "c.wav"), "c");
    EXPECT_EQ(f.panel.texts.back(), "Moving 4 of 4 'c.wav'");
    EXPECT_EQ(f.panel.values, (std::vector<int>{0, 1, 3}));
}

TEST(AudioFileManager, TrashBatchReportsFilesThatCannotGo) {
    Fixture f;
    writeText(f.source / "a.wav", "a");
    f.prompts.answers = {"YES", "Skip"};
    f.manager.moveURLsToTrash({f.source / "gone.wav", f.source / "a.wav"});
    EXPECT_EQ(f.prompts.asked.at(1).text, "The file 'gone.wav' could not be moved to the trash.");
    EXPECT_FALSE(fs::exists(f.source / "a.wav"));
    EXPECT_EQ(readText(trashed("a.wav")), "a");
    EXPECT_EQ(f.panel.texts.front(), "Starting move of 2 items");
    EXPECT_EQ(f.panel.texts.back(), "Moving to Trash 2 of 2 'a.wav'");
}

// The copy beside the destination is held until it takes the destination's name, so another
// run's sweep of that folder leaves it alone, for a file as for a folder.
TEST(FileTransfer, ASweepDuringACopyLeavesTheCopyToItsWriter) {
    TempFolder here, there;
    writeText(here / "a.wav", "a");
    writeText(here / "kit" / "b.wav", "b");
    FileTransfer::Seams otherDrive;
    otherDrive.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
    size_t swept = 0;
    otherDrive.afterCopy = [&](const fs::path& copy) {
        EXPECT_TRUE(isWriterTemporaryName(copy.filename().string())) << copy;
        swept += removeAbandonedTemporaries(there.path());
    };
    FileTransfer::moveItem(here / "a.wav", there / "a.wav", otherDrive);
    FileTransfer::moveItem(here / "kit", there / "kit", otherDrive);
    EXPECT_EQ(swept, 0u);
    EXPECT_EQ(readText(there / "a.wav"), "a");
    EXPECT_EQ(readText(there / "kit" / "b.wav"), "b");
}

TEST(FileTransfer, AMoveToAnotherDriveRemovesTheSourceOnlyAfterAVerifiedCopy) {
    TempFolder here;
    writeText(here / "a.wav", std::string(300000, 'a') + "end");
    writeText(here / "kit" / "b.wav", "b");
    fs::create_symlink("b.wav", here / "kit" / "link.wav");
    FileTransfer::Seams otherDrive;
    otherDrive.rename = [](const fs::path&, const fs::path&) { return EXDEV; };

    // A copy that does not match keeps the source and leaves nothing at the destination.
    TempFolder there;
    FileTransfer::Seams corrupt = otherDrive;
    corrupt.afterCopy = [](const fs::path& copy) { std::ofstream(copy, std::ios::app) << "x"; };
    EXPECT_THROW(FileTransfer::moveItem(here / "a.wav", there / "a.wav", corrupt), FileError);
    EXPECT_TRUE(fs::exists(here / "a.wav"));
    EXPECT_TRUE(fs::is_empty(there.path()));

    const std::string original = readText(here / "a.wav");
    const bool tagged = ::setxattr((here / "a.wav").c_str(), "user.xdg.tags", "Drums", 5, 0) == 0;
    FileTransfer::moveItem(here / "a.wav", there / "a.wav", otherDrive);
    if (tagged) {
        char tags[16] = {};
        EXPECT_EQ(::getxattr((there / "a.wav").c_str(), "user.xdg.tags", tags, sizeof tags), 5);
        EXPECT_STREQ(tags, "Drums");
    }
    FileTransfer::moveItem(here / "kit", there / "kit", otherDrive);
    EXPECT_FALSE(fs::exists(here / "a.wav"));
    EXPECT_FALSE(fs::exists(here / "kit"));
    EXPECT_EQ(readText(there / "a.wav"), original);
    EXPECT_EQ(readText(there / "kit" / "b.wav"), "b");
    EXPECT_EQ(fs::read_symlink(there / "kit" / "link.wav"), "b.wav");

    // Moving onto a name that is taken fails and changes nothing, across drives too.
    writeText(here / "c.wav", "c");
    writeText(there / "c.wav", "taken");
    try {
        FileTransfer::moveItem(here / "c.wav", there / "c.wav", otherDrive);
        ADD_FAILURE() << "moved onto an existing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::writeFileExists);
    }
    EXPECT_EQ(readText(there / "c.wav"), "taken");
    EXPECT_EQ(readText(here / "c.wav"), "c");
}

TEST(FileTransfer, APipeOrSocketIsNotCopiedAndTheRefusalSaysWhatItIs) {
    TempFolder folder;
    makeNamedPipe(folder / "pipe.wav");
    makeSocketFile(folder / "socket.wav");
    for (const auto& [name, what] : {std::pair{"pipe.wav", "a named pipe"}, std::pair{"socket.wav", "a socket"}}) {
        SCOPED_TRACE(name);
        const fs::path to = folder / (std::string("copy-") + name);
        try {
            FileTransfer::copyItem(folder / name, to);
            FAIL() << "copied";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The file \u201C") + name + "\u201D couldn\u2019t be copied because it is " +
                                                 what + ", not a file.");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
    }
}

TEST(FileTransfer, AMoveOntoARealSecondDriveCopiesAndVerifies) {
    TempFolder here;
    struct stat homeStat {}, shmStat {};
    if (::stat(here.path().c_str(), &homeStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        homeStat.st_dev == shmStat.st_dev)
        GTEST_SKIP() << "no second drive (/dev/shm on its own file system) to move to";
    char pattern[] = "/dev/shm/tl-move-XXXXXX";
    const fs::path there = ::mkdtemp(pattern);
    writeText(here / "take.wav", std::string(100000, 't'));
    FileTransfer::moveItem(here / "take.wav", there / "take.wav");
    EXPECT_FALSE(fs::exists(here / "take.wav"));
    EXPECT_EQ(readText(there / "take.wav"), std::string(100000, 't'));
    fs::remove_all(there);
}

TEST(AudioFileManager, ExportCopiesEachSoundIntoItsCategoryFolderWithNumberedNames) {
    TempFolder source, exportFolder;
    ScriptedPrompts prompts;
    RecordingPanel panel;
    AudioFileManager manager(prompts, panel, [] {
        return std::optional<std::vector<std::string>>({"Drums: Kick", "Bass", "Drums: Snare", "../Outside"});
    });
    prompts.folder = exportFolder.path();
    writeText(source / "k.wav", "kick");
    writeText(source / "u.wav", "unsorted");
    writeText(exportFolder / "Drums" / "Kick" / "k.wav", "earlier");
    manager.exportSoundsIntoCategoryFoldersWithAudioMLItems(
        {item(source / "k.wav", "Drums: Kick"), item(source / "u.wav"), item(source / "u.wav", "../..")});
    EXPECT_TRUE(manager.autoserialize);
    EXPECT_TRUE(fs::is_directory(exportFolder / "Bass"));
    EXPECT_TRUE(fs::is_directory(exportFolder / "Drums" / "Snare"));
    EXPECT_FALSE(fs::exists(exportFolder.path().parent_path() / "Outside"));
    EXPECT_EQ(readText(exportFolder / "Drums" / "Kick" / "k.wav"), "earlier");
    EXPECT_EQ(readText(exportFolder / "Drums" / "Kick" / "k 001.wav"), "kick");
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(fs::exists(source / "u.wav"));
}

TEST(AudioFileManager, SavedTargetFoldersStartAtTheRootAndHoldEachFolderOnce) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        std::vector<fs::path> expected;
    };
    const Case cases[] = {
        {"missing", std::nullopt, {"/"}},
        {"not a list", nlohmann::json("file:///a"), {"/"}},
        {"not all texts", nlohmann::json::array({"file:///a", 3}), {"/"}},
        {"twice", nlohmann::json::array({"file:///a", "file:///b%20c", "file:///a", "file:///", "::"}),
         {"/", "/a", "/b c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            Defaults::standard().set("targetFolders", *c.stored);
        else
            Defaults::standard().remove("targetFolders");
        EXPECT_EQ(AudioFileManager::savedTargetFolders(), c.expected);
    }
}
