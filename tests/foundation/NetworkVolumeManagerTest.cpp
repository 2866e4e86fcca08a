#include "foundation/NetworkVolumeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/Defaults.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempFolder;

// Stands in for "gio": answers "gio mount" with the given result and "gio info" with a local path
// (or none), and records every command.
struct FakeGio {
    ProcessResult mountResult{0, false, true, "", ""};
    std::string localPath = "/run/user/1000/gvfs/smb-share:server=host,share=music";
    std::mutex lock;
    std::vector<std::vector<std::string>> commands;

    NetworkVolumeManager::CommandRunner runner() {
        return [this](const std::vector<std::string>& argv, const ProcessOptions&) {
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back(argv);
            if (argv.at(1) == "mount") return mountResult;
            ProcessResult info{0, false, true, "display name: music\n", ""};
            if (!localPath.empty()) info.output += "local path: " + localPath + "\n";
            return info;
        };
    }
    std::vector<std::vector<std::string>> recorded() {
        std::lock_guard<std::mutex> guard(lock);
        return commands;
    }
};

class NetworkVolumeManagerTest : public ::testing::Test {
protected:
    TempFolder temp_;
    Defaults defaults_{temp_ / "defaults.json"};
    FakeGio gio_;
    fs::path gvfs_ = temp_ / "gvfs";
    NetworkVolumeManager manager_{defaults_, gio_.runner(), {temp_ / "media"}, gvfs_};

    MountOutcome mountFromPrompt(const std::string& text) {
        std::optional<MountOutcome> outcome;
        manager_.mountFromPrompt(text, [&](const MountOutcome& o) { outcome = o; });
        EXPECT_TRUE(runMainQueueUntil([&] { return outcome.has_value(); }, 5s));
        return outcome.value_or(MountOutcome{});
    }
};

TEST_F(NetworkVolumeManagerTest, RemembersEachAddressOnceExactlyAsWrittenAndWithoutItsPassword) {
    manager_.remember("smb://host/share");
    manager_.remember("smb://host/share");
    manager_.remember("smb://host/share/");
    manager_.remember("smb://bob:secret@host/Music");
    manager_.remember("smb://bob@host/Music");
    EXPECT_EQ(manager_.rememberedShares(),
              (std::vector<std::string>{"smb://host/share", "smb://host/share/", "smb://bob@host/Music"}));
    ASSERT_TRUE(defaults_.sync());
    EXPECT_EQ(test::readText(defaults_.file()).find("secret"), std::string::npos);

    manager_.forget("smb://bob:other@host/Music");
    manager_.forget("smb://host/share");
    EXPECT_EQ(manager_.rememberedShares(), (std::vector<std::string>{"smb://host/share/"}));
}

TEST_F(NetworkVolumeManagerTest, AStoredListWithAStrangerReadsAsEmptyAndIsReplacedByTheNextMount) {
    defaults_.set(NetworkVolumeManager::defaultsKey, nlohmann::json::array({"smb://host/a", 7}));
    EXPECT_TRUE(manager_.rememberedShares().empty());

    EXPECT_TRUE(mountFromPrompt("smb://host/music").succeeded());
    EXPECT_EQ(defaults_.value(NetworkVolumeManager::defaultsKey), nlohmann::json::array({"smb://host/music"}));

    defaults_.set(NetworkVolumeManager::defaultsKey, nlohmann::json::array({"smb://host/a", "not a url", "nfs://h/x"}));
    EXPECT_EQ(manager_.rememberedShares(), (std::vector<std::string>{"smb://host/a", "nfs://h/x"}));
}

TEST_F(NetworkVolumeManagerTest, PromptTextMustBeAnAddressWithAScheme) {
    for (const char* text : {" smb://host/share", "host/share", "", "smb://host/my share"}) {
        SCOPED_TRACE(text);
        const auto outcome = mountFromPrompt(text);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(outcome.description, "Invalid share URL");
        EXPECT_EQ(outcome.domain, "NetworkVolumeManager");
        EXPECT_EQ(outcome.code, -1);
    }
    EXPECT_TRUE(gio_.recorded().empty());
    EXPECT_TRUE(manager_.rememberedShares().empty());
}

TEST_F(NetworkVolumeManagerTest, ASuccessfulMountHandsBackTheLocalFolderAndRemembersTheTypedAddress) {
    const auto outcome = mountFromPrompt("smb://bob:secret@host/music");
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(*outcome.mountPoint, fs::path(gio_.localPath));
    EXPECT_EQ(manager_.rememberedShares(), (std::vector<std::string>{"smb://bob@host/music"}));
    // The password never reaches a command line, where any user could read it.
    EXPECT_EQ(gio_.recorded(), (std::vector<std::vector<std::string>>{{"gio", "mount", "--", "smb://bob@host/music"},
                                                                       {"gio", "info", "--", "smb://bob@host/music"}}));
}

TEST_F(NetworkVolumeManagerTest, FailedMountsSayWhyAndAreNotRemembered) {
    struct Case {
        const char* name;
        ProcessResult mount;
        std::string localPath;
        int code;
        std::string description;
        std::string detail;
    };
    const Case cases[] = {
        {"gio refuses", {2, false, true, "", "gio: smb://host/music: Location is not mountable\n"}, "x", 2, "Mount failed (2)",
         "gio: smb://host/music: Location is not mountable"},
        {"gio missing", {-1, false, false, "", ""}, "x", -1, "NetFSMountURLAsync failed (-1)", "The program “gio” could not be started"},
        {"mounted without a local folder", {0, false, true, "", ""}, "", 0, "Mount failed (0)", "The share mounted but has no local folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gio_.mountResult = c.mount;
        gio_.localPath = c.localPath;
        const auto outcome = mountFromPrompt("smb://host/music");
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(outcome.domain, "NSOSStatusErrorDomain");
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.description, c.description);
        EXPECT_EQ(outcome.detail, c.detail);
    }
    EXPECT_TRUE(manager_.rememberedShares().empty());
}

TEST_F(NetworkVolumeManagerTest, LaunchMountsOnlyWhatIsNotMountedAndLogsFailures) {
    fs::create_directories(gvfs_ / "smb-share:server=host,share=music");
    defaults_.set(NetworkVolumeManager::defaultsKey, nlohmann::json::array({"smb://host/Music", "smb://host", "smb://host/Other"}));
    gio_.mountResult = {2, false, true, "", "gio: no\n"};

    testing::internal::CaptureStderr();
    manager_.mountAllRemembered();
    EXPECT_TRUE(runMainQueueUntil([&] { return gio_.recorded().size() == 2; }, 5s));
    std::this_thread::sleep_for(50ms);
    runMainQueueUntil([] { return false; }, 100ms);
    const std::string logged = testing::internal::GetCapturedStderr();

    auto commands = gio_.recorded();
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"gio", "mount", "--", "smb://host"},
                                                                {"gio", "mount", "--", "smb://host/Other"}}));
    EXPECT_NE(logged.find("[NetworkVolumeManager] auto-mount failed for smb://host: Mount failed (2)\n"), std::string::npos);
    EXPECT_NE(logged.find("[NetworkVolumeManager] auto-mount failed for smb://host/Other: Mount failed (2)\n"), std::string::npos);
    EXPECT_EQ(manager_.rememberedShares().size(), 3u);
}

TEST(NetworkVolumes, ShareIsMountedByItsLastComponent) {
    TempFolder temp;
    const fs::path gvfs = temp / "gvfs";
    fs::create_directories(gvfs / "smb-share:server=nas,share=samples");
    fs::create_directories(gvfs / "afp-volume:host=mac,volume=Field%20Recordings");
    fs::create_directories(gvfs / "dav:host=cloud,ssl=true,prefix=%2Fremote%2Fstems");
    fs::create_directories(gvfs / "sftp:host=music");
    const std::vector<fs::path> roots{"/media", "/mnt"};
    const std::vector<fs::path> points{"/", "/mnt/Archive", "/srv/Loops"};

    struct Case {
        const char* share;
        bool mounted;
    };
    const Case cases[] = {
        {"nfs://server/export/Archive", true},        // mounted directly below a mount root
        {"nfs://server/export/Loops", false},         // mounted, but not where drives appear
        {"smb://nas/Samples", true},                  // a GIO mount, case aside
        {"afp://mac/Field%20Recordings/", true},
        {"davs://cloud/remote/stems", true},
        {"sftp://other/home/music", false},           // a host is no share
        {"smb://nas", false},                          // no last component: always mounted anew
        {"smb://nas/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        EXPECT_EQ(isShareMounted(c.share, roots, points, gvfs), c.mounted);
    }
    EXPECT_FALSE(isShareMounted("smb://nas/samples", roots, points, temp / "no-gvfs"));
}

TEST(NetworkVolumes, PasswordsAreTakenOutOfAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"smb://bob:pa%40ss@host/share", "smb://bob@host/share"},
        {"smb://:secret@host/share", "smb://@host/share"},
        {"smb://bob@host:445/share", "smb://bob@host:445/share"},
        {"smb://host:445/share", "smb://host:445/share"},
        {"smb://host/a:b@c", "smb://host/a:b@c"},
        {"mailto:bob@host", "mailto:bob@host"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shareURLWithoutPassword(in), out) << in;
}

TEST(NetworkVolumes, LocalVolumesAreToldByTheirFileSystemType) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.gvfsd-fuse", "9p"}) {
        EXPECT_TRUE(isNetworkFileSystemType(type)) << type;
    }
    for (const char* type : {"ext4", "btrfs", "xfs", "overlay", "tmpfs", "vfat", "fuseblk", ""}) {
        EXPECT_FALSE(isNetworkFileSystemType(type)) << type;
    }
    EXPECT_TRUE(isOnLocalVolume("/"));
    EXPECT_TRUE(isOnLocalVolume("/no/such/folder/x.wav"));
}

}  // namespace
}  // namespace tl
