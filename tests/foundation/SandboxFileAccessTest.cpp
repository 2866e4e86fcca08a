#include "foundation/SandboxFileAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Defaults.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

// Stands in for the interface's panel: records each request and answers with a fixed choice.
struct FakePanel {
    std::vector<FolderPanelRequest> requests;
    std::vector<fs::path> chosen;
    bool accepted = true;
    FakePanel() {
        SandboxFileAccess::setFolderChooser([this](const FolderPanelRequest& request, FolderPanelCompletion done) {
            requests.push_back(request);
            done(chosen, accepted);
        });
    }
    ~FakePanel() { SandboxFileAccess::setFolderChooser(nullptr); }
};

Defaults& store() { return Defaults::standard(); }

bool inTable(const fs::path& folder) { return SandboxFileAccess::accessedFolders().count(folder.string()) > 0; }

TEST(SandboxFileAccess, StartAccessAnswersFalseOnlyWithoutAFolder) {
    TempFolder temp;
    EXPECT_FALSE(SandboxFileAccess(std::nullopt).startAccess());
    EXPECT_FALSE(SandboxFileAccess(fs::path()).startAccess());
    EXPECT_FALSE(SandboxFileAccess(std::nullopt).setAccess());
    // No stored bookmark: true, and nothing starts.
    EXPECT_TRUE(SandboxFileAccess(temp.path()).startAccess());
    EXPECT_FALSE(inTable(temp.path()));
}

TEST(SandboxFileAccess, SetThenStartRecordsTheFolderOnceForTheProcess) {
    TempFolder temp;
    const fs::path drums = temp / "Drums";
    fs::create_directories(drums);

    SandboxFileAccess access(fs::path(drums.string() + "/"));
    ASSERT_TRUE(access.setAccess());
    const auto data = store().dataValue(drums.string());   // keyed by the path, no trailing slash
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(FolderBookmark::fromData(*data).path, drums.string());

    EXPECT_TRUE(access.startAccess());
    ASSERT_TRUE(inTable(drums));

    // Another object for the same path answers at once from the table, even with the bookmark gone.
    store().remove(drums.string());
    SandboxFileAccess again(drums);
    EXPECT_TRUE(again.startAccess());
    EXPECT_TRUE(again.setAccess());
    EXPECT_FALSE(store().contains(drums.string()));

    again.clearAccess();
    EXPECT_FALSE(inTable(drums));
}

TEST(SandboxFileAccess, AStoredValueThatIsNotDataIsIgnored) {
    TempFolder temp;
    store().setString(temp.path().string(), "not a bookmark");
    EXPECT_TRUE(SandboxFileAccess(temp.path()).startAccess());
    EXPECT_FALSE(inTable(temp.path()));
    EXPECT_EQ(store().stringValue(temp.path().string()), "not a bookmark");
}

TEST(SandboxFileAccess, AStaleBookmarkIsReplacedAndAccessStartsOnTheNextCall) {
    TempFolder temp;
    const fs::path folder = temp / "Loops";
    fs::create_directories(folder);
    SandboxFileAccess access(folder);
    ASSERT_TRUE(access.setAccess());
    const auto before = FolderBookmark::fromData(*store().dataValue(folder.string()));

    // Another folder now stands at the path (the old one still exists, so its inode is not reused).
    fs::rename(folder, temp / "Loops old");
    fs::create_directories(folder);

    EXPECT_TRUE(access.startAccess());
    EXPECT_FALSE(inTable(folder));
    const auto after = FolderBookmark::fromData(*store().dataValue(folder.string()));
    EXPECT_NE(after.inode, before.inode);

    EXPECT_TRUE(access.startAccess());
    EXPECT_TRUE(inTable(folder));
}

TEST(SandboxFileAccess, FailuresArePrintedAndForgetTheBookmark) {
    TempFolder temp;
    const fs::path missing = temp / "Missing";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SandboxFileAccess(missing).setAccess());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sandbox error: cannot set bookmark access The file \u201CMissing\u201D couldn\u2019t be opened because "
              "there is no such file.\n");

    // A folder deleted after it was bookmarked, data that is no bookmark at all, and a bookmark
    // whose fields have the wrong types (the settings file is the person's to edit).
    const fs::path gone = temp / "Gone";
    fs::create_directories(gone);
    ASSERT_TRUE(SandboxFileAccess(gone).setAccess());
    fs::remove(gone);
    const fs::path garbled = temp / "Garbled";
    fs::create_directories(garbled);
    store().setData(garbled.string(), {'x', 'y'});
    const fs::path mistyped = temp / "Mistyped";
    fs::create_directories(mistyped);
    const std::string wrongTypes = R"({"bookmark":"1","device":1,"inode":2,"path":")" + mistyped.string() + "\"}";
    store().setData(mistyped.string(), std::vector<uint8_t>(wrongTypes.begin(), wrongTypes.end()));

    for (const auto& folder : {gone, garbled, mistyped}) {
        SCOPED_TRACE(folder.string());
        testing::internal::CaptureStdout();
        EXPECT_TRUE(SandboxFileAccess(folder).startAccess());
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Sandbox error: bookmark access failed ", 0), 0u);
        EXPECT_FALSE(store().contains(folder.string()));
        EXPECT_FALSE(inTable(folder));
    }
}

TEST(FolderBookmark, AFolderOnADisconnectedDriveIsKeptForItsReturn) {
    TempFolder temp;
    const fs::path mountRoot = temp / "media";
    fs::create_directories(mountRoot / "Samples" / "Drums");
    const auto bookmark = FolderBookmark::make(mountRoot / "Samples" / "Drums");

    fs::remove_all(mountRoot / "Samples");   // the drive is unplugged
    EXPECT_EQ(bookmark.resolve({mountRoot}, {}), FolderBookmark::Resolution::driveAway);
    // Outside any mount root a missing folder is gone for good.
    EXPECT_THROW(bookmark.resolve({temp / "elsewhere"}, {}), FileError);
}

TEST(SandboxFileAccess, PanelRequestsNameTheFolderOrAskForSeveral) {
    const auto one = SandboxFileAccess::openPanelRequest(fs::path("/srv/Samples/Drum Kits"), nullptr);
    EXPECT_EQ(one.prompt, "Select");
    EXPECT_EQ(one.message, "Please select the folder \"Drum Kits\" to allow access");
    EXPECT_EQ(one.startFolder, fs::path("/srv/Samples/Drum Kits"));
    EXPECT_FALSE(one.allowsMultipleSelection);

    const auto many = SandboxFileAccess::openPanelRequest(std::nullopt, nullptr);
    EXPECT_EQ(many.prompt, "Select");
    EXPECT_EQ(many.message, "Please select folders to allow access");
    EXPECT_TRUE(many.allowsMultipleSelection);

    const auto root = SandboxFileAccess::openPanelRequest(fs::path("/"), nullptr);
    EXPECT_FALSE(root.allowsMultipleSelection);
    const auto volume = SandboxFileAccess::volumeName("/");
    ASSERT_TRUE(volume.has_value());
    EXPECT_NE(*volume, "/");
    EXPECT_EQ(root.message, "Please select \"" + *volume + "\" to allow access");
}

TEST(SandboxFileAccess, VolumeLabelsComeFromTheByLabelLinks) {
    TempFolder temp;
    fs::create_directories(temp / "dev");
    test::writeText(temp / "dev/sdb1", "");
    test::writeText(temp / "dev/sdc1", "");
    fs::create_directories(temp / "by-label");
    fs::create_symlink("../dev/sdb1", temp / "by-label/Sample\\x20Drive");
    EXPECT_EQ(SandboxFileAccess::volumeLabel((temp / "dev/sdb1").string(), temp / "by-label"), "Sample Drive");
    EXPECT_EQ(SandboxFileAccess::volumeLabel((temp / "dev/sdc1").string(), temp / "by-label"), std::nullopt);
    EXPECT_EQ(SandboxFileAccess::volumeLabel("/dev/sdb1", temp / "no-such-folder"), std::nullopt);
}

TEST(SandboxFileAccess, TheManyFoldersPanelStoresEveryChoiceAndKeepsTheLast) {
    TempFolder temp;
    fs::create_directories(temp / "A");
    fs::create_directories(temp / "B");
    FakePanel panel;
    panel.chosen = {temp / "A", temp / "B"};

    SandboxFileAccess access(std::nullopt);
    access.setAccesWithOpenPanelForURL(std::nullopt, nullptr);
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_TRUE(panel.requests[0].allowsMultipleSelection);
    EXPECT_TRUE(store().dataValue((temp / "A").string()).has_value());
    EXPECT_TRUE(store().dataValue((temp / "B").string()).has_value());
    EXPECT_EQ(access.folderPath(), temp / "B");
}

TEST(SandboxFileAccess, ACancelledModalPanelChangesNothingButASheetTakesWhatItHolds) {
    TempFolder temp;
    fs::create_directories(temp / "A");
    FakePanel panel;
    panel.chosen = {temp / "A"};
    panel.accepted = false;

    SandboxFileAccess modal(temp / "Other");
    modal.setAccesWithOpenPanelForURL(temp / "Other", nullptr);
    EXPECT_FALSE(store().contains((temp / "A").string()));
    EXPECT_EQ(modal.folderPath(), temp / "Other");

    int window = 0;
    SandboxFileAccess sheet(temp / "Other");
    sheet.setAccesWithOpenPanelForURL(temp / "Other", &window);
    EXPECT_EQ(panel.requests.back().windowForSheet, &window);
    EXPECT_TRUE(store().contains((temp / "A").string()));
    EXPECT_EQ(sheet.folderPath(), temp / "A");
}

// Takes away read permission as the current user sees it; root reads everything, so a root test
// process looks through the eyes of "nobody" for the length of the scope.
class NotReadable {
public:
    explicit NotReadable(const fs::path& folder) {
        fs::permissions(folder, fs::perms::none);
        if (::geteuid() == 0) {
            for (fs::path p = folder.parent_path(); p != p.root_path(); p = p.parent_path())
                if (p.string().find("tl-test-") != std::string::npos) ::chmod(p.c_str(), 0755);
            dropped_ = ::seteuid(65534) == 0;
        }
    }
    ~NotReadable() {
        if (dropped_) (void)::seteuid(0);
    }
    bool works() const { return ::geteuid() != 0; }

private:
    bool dropped_ = false;
};

TEST(SandboxFileAccess, OnlyAnExistingUnreadableFolderBringsUpThePanel) {
    TempFolder temp;
    fs::create_directories(temp / "Readable");
    fs::create_directories(temp / "Locked");
    store().contains("load the store before anything changes who we are");
    FakePanel panel;
    panel.accepted = false;

    EXPECT_TRUE(SandboxFileAccess(temp / "Readable").startAccessWithUI());
    EXPECT_TRUE(SandboxFileAccess(temp / "Not There").startAccessWithUI());
    EXPECT_TRUE(panel.requests.empty());

    {
        NotReadable locked(temp / "Locked");
        if (!locked.works()) GTEST_SKIP() << "cannot take read permission away in this environment";
        EXPECT_TRUE(SandboxFileAccess(temp / "Locked").startAccessWithUI());
    }
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(panel.requests[0].message, "Please select the folder \"Locked\" to allow access");
    EXPECT_EQ(panel.requests[0].windowForSheet, nullptr);
}

}  // namespace
}  // namespace tl
