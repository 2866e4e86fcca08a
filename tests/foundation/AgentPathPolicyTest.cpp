#include "foundation/AgentPathPolicy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

std::string real(const fs::path& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

TEST(AgentPathPolicy, CanonicalPathResolvesLinksAndKeepsMissingComponents) {
    TempFolder temp;
    fs::create_directories(temp / "real");
    fs::create_symlink(temp / "real", temp / "link");
    fs::create_symlink(temp / "nowhere", temp / "dangling");

    EXPECT_EQ(canonicalPath("/"), "/");
    EXPECT_EQ(canonicalPath(temp / "link/new/take.wav"), real(temp / "real") + "/new/take.wav");
    EXPECT_EQ(canonicalPath(temp / "real/./x/../y.wav"), real(temp / "real") + "/y.wav");
    EXPECT_FALSE(canonicalPath(temp / "dangling/take.wav"));
    EXPECT_FALSE(canonicalPath(temp / "dangling"));
}

TEST(AgentPathPolicy, RefusesByTheFirstRuleThatDecides) {
    const fs::path home = folders::home();
    fs::create_directories(home / "Desktop");
    fs::create_symlink("/nonexistent-drive/Music", home / "Desktop/Away");

    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"dot-dot before anything else", home / "Music/../Library/x.wav", "it climbs out of a folder with \"..\""},
        {"new file in the home folder", home / "Music/new/take.wav", std::nullopt},
        {"through a dangling link", home / "Desktop/Away/take.wav", "a link there leads nowhere"},
        {"hidden folder", home / "Desktop/.secret/take.wav", "it is a hidden folder or file"},
        {"hidden beats application", home / "Desktop/My.app/.x/take.wav", "it is a hidden folder or file"},
        {"application, any case", home / "Desktop/My.APP/take.wav", "it is inside an application"},
        {"Library folder", home / "Library/Application Support/x.wav", "it is in the Library folder"},
        {"Library folder itself", home / "Library", "it is in the Library folder"},
        {"cloud documents", home / "Library/Mobile Documents/com~apple~CloudDocs/x.wav", std::nullopt},
        {"cloud storage", home / "Library/CloudStorage/Drive/x.wav", std::nullopt},
        {"config folder", home / ".config/Tonalith/x.wav", "it is a hidden folder or file"},
        {"a drive", "/mnt/Drive/Music/x.wav", std::nullopt},
        {"a removable drive", "/media/Stick/x.wav", std::nullopt},
        {"/tmp", "/tmp/x.wav", std::nullopt},
        {"the temporary folder", folders::temporary() / "a/b.wav", std::nullopt},
        {"system folder", "/etc/x.wav", "it is outside your home folder and your drives"},
        {"programs", "/usr/local/bin/x.wav", "it is outside your home folder and your drives"},
        {"the shared users folder is no place here", "/Users/Shared/x.wav", "it is outside your home folder and your drives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(agentPathRefusal(c.path), c.refusal);
    }
    EXPECT_EQ(std::string("it climbs out of a folder with \"..\"").size(), 35u);
}

TEST(AgentPathPolicy, TheProgramFolderOnAnotherDriveIsAllowed) {
    std::string pattern = "/var/tmp/tl-drive-XXXXXX";
    if (!::mkdtemp(pattern.data())) GTEST_SKIP() << "no /var/tmp here";
    const fs::path drive = pattern;
    Defaults::standard().setString("TonalithFolderLocation", drive.string());

    EXPECT_EQ(documentsBase(), drive);
    EXPECT_EQ(agentPathRefusal(drive / "Tonalith/Exports/mix.wav"), std::nullopt);
    EXPECT_EQ(agentPathRefusal(drive / "Tonalith/Recordings/take.wav"), std::nullopt);
    EXPECT_EQ(agentPathRefusal(drive / "Tonalith/.cache/x"), "it is a hidden folder or file");
    EXPECT_EQ(agentPathRefusal(drive / "Elsewhere/mix.wav"), "it is outside your home folder and your drives");
    fs::remove_all(drive);
}

TEST(AgentPathPolicy, UnderTestHooksTheQARecordingsFolderIsWritable) {
    ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    EXPECT_EQ(agentPathRefusal(recordingsFolder() / "take.wav"), std::nullopt);
    EXPECT_EQ(agentPathRefusal(documentsBase() / "Tonalith/Tracks/set.wav"), std::nullopt);
    // Elsewhere in the caches the hidden folder still counts.
    EXPECT_EQ(agentPathRefusal(cachesRoot() / "models/x"), "it is a hidden folder or file");
}

TEST(AgentPathPolicy, UnreachableMessagesNameWhatIsMissing) {
    TempFolder temp;
    fs::create_directories(temp / "Samples");
    test::writeText(temp / "Samples/kick.wav", "x");

    EXPECT_EQ(unreachableFolderMessage(temp / "Samples/kick.wav"), std::nullopt);
    EXPECT_EQ(unreachableFolderMessage(temp / "Samples"), std::nullopt);
    EXPECT_EQ(unreachableFolderMessage(temp / "Samples/snare.wav"),
              "snare.wav isn't in “Samples” any more — it was moved, renamed or put in the Trash");
    EXPECT_EQ(unreachableFolderMessage(temp / "Samples/Drums/Old/snare.wav"),
              "snare.wav isn't there: the folder “Drums” in “Samples” is gone — moved, renamed, or on a drive that isn't connected");
    EXPECT_EQ(unreachableFolderMessage(temp / "Samples/Gone/"),
              "Gone isn't in “Samples” any more — it was moved, renamed or put in the Trash");
}

TEST(AgentPathPolicy, UnreachableMessageNamesTheDriveThatIsNotConnected) {
    for (const auto& root : folders::mountRoots()) {
        SCOPED_TRACE(root.string());
        if (fs::exists(root / "Backup")) continue;
        EXPECT_EQ(unreachableFolderMessage(root / "Backup/Sounds/kick.wav"),
                  "kick.wav isn't there: the drive “Backup” isn't connected — connect it (or reconnect the share) and try again");
    }
}

TEST(AgentPathPolicy, UnreadableItemsSendTheUserToThePermissions) {
    TempFolder temp;
    fs::create_directories(temp / "Locked");
    fs::permissions(temp / "Locked", fs::perms::none);
    if (::access((temp / "Locked").c_str(), R_OK) == 0) GTEST_SKIP() << "this user may read anything";
    EXPECT_EQ(unreachableFolderMessage(temp / "Locked"),
              "Tonalith isn't allowed to read Locked — allow it in the file's permissions (or the folder's)");
}

}  // namespace
}  // namespace tl
