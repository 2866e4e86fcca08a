#include "foundation/ProgramFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/AppIdentity.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/WriterTemporaries.h"
#include "support/PausedChild.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

TEST(ProgramFolders, SwitchesAreOnOnlyForTheExactValueOne) {
    EXPECT_TRUE(environmentSwitchIsOn("1"));
    for (const char* value : {"true", "", "0", "1 ", "01", "yes"}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(environmentSwitchIsOn(value));
    }
    EXPECT_FALSE(environmentSwitchIsOn(nullptr));
}

TEST(ProgramFolders, CleanCaptureNeedsARequestAndAnotherIdentity) {
    EXPECT_FALSE(cleanCaptureActiveFor(true, std::string("com.quorlaudio.tonalith")));
    EXPECT_TRUE(cleanCaptureActiveFor(true, std::string("com.example.other")));
    EXPECT_TRUE(cleanCaptureActiveFor(true, std::nullopt));
    EXPECT_FALSE(cleanCaptureActiveFor(false, std::nullopt));
}

TEST(ProgramFolders, CaptureCleanIsIgnoredWithoutTestHooks) {
    ScopedEnv hooks("TONALITH_TEST_HOOKS", "true");
    ScopedEnv clean("TONALITH_CAPTURE_CLEAN", "1");
    setBundleIdentifierForTesting(std::nullopt);
    EXPECT_FALSE(testHooksEnabled());
    EXPECT_FALSE(captureCleanRequested());
    EXPECT_FALSE(cleanCaptureActive());
}

TEST(ProgramFolders, TestHooksPutEverythingInTheQAFolderAndIgnoreTheStoredLocation) {
    ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    ScopedEnv clean("TONALITH_CAPTURE_CLEAN", "1");
    TempFolder elsewhere;
    Defaults::standard().setString("TonalithFolderLocation", elsewhere.path().string());
    setBundleIdentifierForTesting(std::string("com.example.qa"));

    EXPECT_TRUE(testHooksEnabled());
    EXPECT_TRUE(captureCleanRequested());
    EXPECT_TRUE(cleanCaptureActive());
    const fs::path root = folders::userCaches() / "com.example.qa";
    EXPECT_EQ(cachesRoot(), root);
    EXPECT_EQ(documentsBase(), root / "QA/Tonalith/Documents");
    EXPECT_TRUE(fs::is_directory(documentsBase()));
    EXPECT_EQ(recordingsFolder(), root / "QA/Tonalith/Recordings");
    EXPECT_TRUE(fs::is_directory(recordingsFolder()));
    EXPECT_FALSE(unreachableFolderLocation());
}

TEST(ProgramFolders, CachesRootFallsBackToTheProgramName) {
    setBundleIdentifierForTesting(std::nullopt);
    EXPECT_EQ(cachesRoot(), folders::userCaches() / "Tonalith");
    EXPECT_EQ(qaFolder(), folders::userCaches() / "Tonalith/QA");
}

TEST(ProgramFolders, TestSafeOutputKeepsQAAndTemporaryPathsAndRedirectsTheRest) {
    ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    // The test home itself lies in /tmp; give the process a temporary folder apart from it.
    ScopedEnv tmp("TMPDIR", (test::testHome() / "tmp").c_str());
    const fs::path recordings = qaFolder() / "Tonalith/Recordings";
    const fs::path desktop = folders::home() / "Desktop/mix.wav";
    const fs::path inTemp = folders::temporary() / "x/out.wav";
    const fs::path inQA = qaFolder() / "Sessions/current/a.wav";

    EXPECT_EQ(testSafeOutputURL(desktop), recordings / "mix.wav");
    EXPECT_TRUE(fs::is_directory(recordings));
    EXPECT_EQ(testSafeOutputURL(inTemp), inTemp);
    EXPECT_EQ(testSafeOutputURL(inQA), inQA);
    // The QA folder itself is no place inside it.
    EXPECT_EQ(testSafeOutputURL(qaFolder()), recordings / "QA");
    // A folder stays a folder; ".." cannot climb out of the QA folder unnoticed.
    EXPECT_EQ(testSafeOutputURL(folders::home() / "Stems/").string(), (recordings / "Stems").string() + "/");
    EXPECT_EQ(testSafeOutputURL(qaFolder() / "../../x.wav"), recordings / "x.wav");
}

TEST(ProgramFolders, TestSafeOutputIsUnchangedWithoutTestHooks) {
    const fs::path desktop = folders::home() / "Desktop/mix.wav";
    EXPECT_EQ(testSafeOutputURL(desktop), desktop);
    EXPECT_EQ(recordingsFolder(), documentsBase() / "Tonalith/Recordings");
}

TEST(ProgramFolders, StoredLocationIsStandardisedAndEmptyMeansNone) {
    EXPECT_FALSE(storedFolderLocation());
    Defaults::standard().setString("TonalithFolderLocation", "");
    EXPECT_FALSE(storedFolderLocation());
    Defaults::standard().setString("TonalithFolderLocation", "/srv//music/./a/../Lib/");
    EXPECT_EQ(storedFolderLocation(), fs::path("/srv/music/Lib"));
}

TEST(ProgramFolders, MountTestLooksAtTheDriveFolderBelowAMountRoot) {
    TempFolder temp;
    const fs::path volumes = temp / "Volumes";
    fs::create_directories(volumes / "Drive/Music");
    fs::create_symlink("/", volumes / "Startup");
    const std::vector<fs::path> roots{temp / "media", volumes};

    struct Case {
        const char* name;
        fs::path path;
        std::vector<fs::path> mountPoints;
        bool expected;
    };
    const Case cases[] = {
        {"plain folder left behind", volumes / "Drive/Music", {}, false},
        {"the same folder while mounted", volumes / "Drive/Music", {volumes / "Drive"}, true},
        {"drive folder missing", volumes / "Gone/Music", {}, false},
        {"link to the start-up drive", volumes / "Startup/home/x", {}, true},
        {"the root itself", volumes, {}, true},
        {"outside every root", temp / "Other/x", {}, true},
        {"dot-dot out of the root", volumes / "../Other", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isOnMountedVolume(c.path, roots, c.mountPoints), c.expected);
    }
    // A drive folder on a device of its own is mounted without being listed.
    EXPECT_TRUE(isOnMountedVolume("/proc/self", {"/"}, {}));
}

class DocumentsBaseTest : public ::testing::Test {
protected:
    DocumentsBaseInputs inputs(std::optional<std::string> stored) const {
        DocumentsBaseInputs in;
        in.cachesRoot = temp_ / "caches";
        in.storedLocation = std::move(stored);
        in.documentsFolder = documents_;
        in.mountRoots = {volumes_};
        return in;
    }
    TempFolder temp_;
    fs::path documents_ = temp_ / "Documents";
    fs::path volumes_ = temp_ / "Volumes";
    void SetUp() override { fs::create_directories(documents_); }
};

TEST_F(DocumentsBaseTest, NoOrEmptyStoredLocationGivesTheDocumentsFolder) {
    for (const auto& stored : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const auto decision = resolveDocumentsBase(inputs(stored));
        EXPECT_EQ(decision.base, documents_);
        EXPECT_FALSE(decision.unreachableLocation);
    }
}

TEST_F(DocumentsBaseTest, AUsableStoredLocationIsTheBase) {
    fs::create_directories(volumes_ / "Drive/Music");
    auto in = inputs((volumes_ / "Drive/Music/").string());
    in.mountPoints = {volumes_ / "Drive"};
    EXPECT_EQ(resolveDocumentsBase(in).base, volumes_ / "Drive/Music");
}

TEST_F(DocumentsBaseTest, AnUnmountedDriveWithALinkLeftBehindGivesTheSubstituteFolder) {
    fs::create_directories(volumes_ / "Drive/Music");
    fs::create_symlink(volumes_ / "Drive/Music/Tonalith", documents_ / "Tonalith");
    const auto decision = resolveDocumentsBase(inputs((volumes_ / "Drive/Music").string()));
    EXPECT_EQ(decision.base, documents_ / "Tonalith (drive not connected)");
    EXPECT_TRUE(fs::is_directory(decision.base));
    EXPECT_EQ(decision.unreachableLocation, (volumes_ / "Drive/Music").string());
}

TEST_F(DocumentsBaseTest, AnUnusableLocationWithARealProgramFolderGivesTheDocumentsFolder) {
    fs::create_directories(documents_ / "Tonalith");
    const auto decision = resolveDocumentsBase(inputs((temp_ / "missing").string()));
    EXPECT_EQ(decision.base, documents_);
    EXPECT_EQ(decision.unreachableLocation, (temp_ / "missing").string());
    EXPECT_FALSE(fs::exists(documents_ / "Tonalith (drive not connected)"));
}

TEST_F(DocumentsBaseTest, AReadOnlyLocationIsUnusable) {
    const fs::path readOnly = temp_ / "ReadOnly";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(readOnly.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write anywhere";
    EXPECT_FALSE(isWritableFolder(readOnly));
    EXPECT_EQ(resolveDocumentsBase(inputs(readOnly.string())).unreachableLocation, readOnly.string());
}

TEST(ProgramFolders, AStoredLocationChangedWhileRunningWaitsForTheNextLaunch) {
    TempFolder first;
    TempFolder second;
    Defaults::standard().setString("TonalithFolderLocation", first.path().string());
    EXPECT_EQ(documentsBase(), first.path());
    Defaults::standard().setString("TonalithFolderLocation", second.path().string());
    EXPECT_EQ(documentsBase(), first.path());
    EXPECT_FALSE(unreachableFolderLocation());
}

}  // namespace

// The launch's sweep over the program's own folders, with writes killed in each of them.
TEST(ProgramFolders, LeftoversOfKilledWritesGoFromTheProgramsOwnFoldersAtLaunch) {
    const fs::path collections = folders::applicationSupport() / "Collections";
    const fs::path previews = cachesRoot() / "Waveform Preview Cache";
    const fs::path recordings = documentsBase() / "Tonalith" / "Recordings";
    for (const auto& folder : {folders::config(), collections, previews, recordings}) fs::create_directories(folder);
    const std::vector<std::pair<fs::path, HeldTemporary::Kind>> killed = {
        {folders::config() / ".defaults.json.tmp-Ab12Cd", HeldTemporary::Kind::file},
        {collections / ".Drums.saving-0A1B2C3D.json", HeldTemporary::Kind::file},
        {previews / ".kick.saving-0A1B2C3D.cbor", HeldTemporary::Kind::file},
        {recordings / ".converting-3F2504E0-4F89-41D3-9A0C-0305E82C3301", HeldTemporary::Kind::folder},
    };
    const fs::path live = collections / ".Live.saving-11111111.json";
    test::PausedChild writer([&](const test::PausedChild::Pause& pause) {
        const HeldTemporary held = HeldTemporary::create(live, HeldTemporary::Kind::file);
        pause();
    });
    test::PausedChild([&](const test::PausedChild::Pause& pause) {
        std::vector<HeldTemporary> held;
        for (const auto& [path, kind] : killed) held.push_back(HeldTemporary::create(path, kind));
        pause();
    }).kill();
    test::writeText(collections / "Drums.saving-0A1B2C3D.json", "mine");

    EXPECT_EQ(removeLeftoverTemporaries(), killed.size());
    for (const auto& [path, kind] : killed) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(test::readText(collections / "Drums.saving-0A1B2C3D.json"), "mine");
}

}  // namespace tl
