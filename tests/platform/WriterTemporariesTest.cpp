#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/WriterTemporaries.h"
#include "support/PausedChild.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::HeldTemporary;
using tl::test::PausedChild;
using tl::test::namesIn;

namespace {

// A child that makes a temporary the way the writers do, puts some bytes in it and stops there.
// A folder gets a read-only subfolder too, as a copy of a sample pack from a disc has.
PausedChild writerStoppedIn(const fs::path& temporary, HeldTemporary::Kind kind) {
    return PausedChild([temporary, kind](const PausedChild::Pause& pause) {
        const HeldTemporary held = HeldTemporary::create(temporary, kind);
        if (kind == HeldTemporary::Kind::folder) {
            tl::test::writeText(temporary / "audio.flac", "half a file");
            tl::test::writeText(temporary / "Kit" / "kick.wav", "kick");
            fs::permissions(temporary / "Kit", fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            tl::test::writeText(temporary, "half a file");
        }
        pause();
    });
}

}  // namespace

TEST(WriterTemporaries, KnowsEveryNameOurWritersGiveAndNoOther) {
    struct Case { const char* name; bool ours; };
    const Case cases[] = {
        {".Kick 01.saving-0A1B2C3D.wav", true},
        {".README.saving-0A1B2C3D", true},
        {".Drums.saving-FFFF0000", true},  // a copied folder
        {".Kick.saving-0A1B2C3D.", true},
        {".converting-3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {".defaults.json.tmp-a1B2c3", true},  // earlier versions' atomic writes
        {".Classifier.mlmodelc.compiling-123456-7", true},
        {"Kick.saving-0A1B2C3D.wav", false},  // not hidden: a person's file
        {".Kick.saving-0a1b2c3d.wav", false},
        {".Kick.saving-0A1B2C3.wav", false},
        {".Kick.saving-0A1B2C3D.tar.gz", false},
        {".saving-0A1B2C3D.wav", false},
        {".converting-3f2504e0-4f89-41d3-9a0c-0305e82c3301", false},
        {".converting-backup", false},
        {".notes.tmp-abc", false},
        {".notes.tmp-abcdefg", false},
        {".Classifier.compiling-12a-3", false},
        {".Trash-0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tl::isWriterTemporaryName(c.name), c.ours) << c.name;

    const std::string made = tl::writerTemporaryBeside("/sounds/Kick 01.wav").filename().string();
    EXPECT_TRUE(std::regex_match(made, std::regex(R"(\.Kick 01\.saving-[0-9A-F]{8}\.wav)"))) << made;
    EXPECT_TRUE(tl::isWriterTemporaryName(made));
}

// The case the sweep exists for: writers killed mid-write leave a file and a folder (one a level
// down); a writer still at work and a person's files with look-alike names sit beside them.
TEST(WriterTemporaries, ASweepRemovesWhatKilledWritersLeftAndNothingElse) {
    tl::test::TempFolder folder;
    fs::create_directory(folder / "Collections");
    const fs::path killedFile = folder / ".Drums.json.tmp-Ab12Cd";
    const fs::path killedFolder = folder / "Collections" / ".converting-3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const fs::path liveFile = folder / ".Kick.saving-0A1B2C3D.wav";
    // (Each writer sweeps its folder before it starts, so the live one starts first.)
    PausedChild live = writerStoppedIn(liveFile, HeldTemporary::Kind::file);
    writerStoppedIn(killedFile, HeldTemporary::Kind::file).kill();
    writerStoppedIn(killedFolder, HeldTemporary::Kind::folder).kill();
    ASSERT_TRUE(fs::exists(killedFile) && fs::exists(killedFolder / "audio.flac"));
    const std::vector<std::string> personal = {"Kick.saving-0A1B2C3D.wav", ".Kick.saving-0a1b2c3d.wav", ".notes.tmp-abc"};
    for (const auto& name : personal) tl::test::writeText(folder / name, "mine");
    // A link with a writer's name is never followed nor removed.
    fs::create_symlink(folder / "Kick.saving-0A1B2C3D.wav", folder / ".Snare.saving-11111111.wav");

    EXPECT_EQ(tl::removeAbandonedTemporaries(folder.path(), 0), 1u);  // the top level only
    EXPECT_FALSE(fs::exists(killedFile));
    EXPECT_TRUE(fs::exists(killedFolder));
    EXPECT_EQ(tl::removeAbandonedTemporaries(folder.path(), 1), 1u);
    EXPECT_FALSE(fs::exists(killedFolder));

    EXPECT_EQ(tl::test::readText(liveFile), "half a file");
    for (const auto& name : personal) EXPECT_EQ(tl::test::readText(folder / name), "mine") << name;
    EXPECT_TRUE(fs::is_symlink(folder / ".Snare.saving-11111111.wav"));

    live.kill();  // once its writer is gone, its temporary is a leftover like the others
    EXPECT_EQ(tl::removeAbandonedTemporaries(folder.path(), 1), 1u);
    EXPECT_FALSE(fs::exists(liveFile));
}

// Only the first write into a folder sweeps it; the atomic write takes its turn there.
TEST(WriterTemporaries, TheFirstWriteIntoAFolderRemovesItsLeftovers) {
    tl::test::TempFolder folder;
    const fs::path leftover = folder / ".defaults.saving-0A1B2C3D.json";
    writerStoppedIn(leftover, HeldTemporary::Kind::file).kill();
    ASSERT_TRUE(fs::exists(leftover));

    tl::writeFileAtomically(folder / "defaults.json", "{}");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"defaults.json"});

    writerStoppedIn(leftover, HeldTemporary::Kind::file).kill();
    tl::writeFileAtomically(folder / "defaults.json", "{}");
    EXPECT_TRUE(fs::exists(leftover));  // swept once per folder and process
}

TEST(WriterTemporaries, HoldingRefusesATakenNameAndLeavesNothingOnFailure) {
    tl::test::TempFolder folder;
    const fs::path path = folder / ".x.saving-0A1B2C3D";
    HeldTemporary held = HeldTemporary::create(path, HeldTemporary::Kind::file);
    EXPECT_TRUE(held.holds());
    HeldTemporary second;
    EXPECT_EQ(HeldTemporary::tryCreate(path, HeldTemporary::Kind::folder, 0777, second), EEXIST);
    EXPECT_FALSE(second.holds());
    EXPECT_THROW(HeldTemporary::create(folder / "missing" / ".y.saving-0A1B2C3D", HeldTemporary::Kind::file), tl::FileError);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{".x.saving-0A1B2C3D"});
}
