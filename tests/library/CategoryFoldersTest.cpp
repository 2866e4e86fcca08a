// The category folder tree: labels split at ": " into nested folders, each made once and in text
// order, existing folders left alone, one alert per folder that cannot be made (on the main
// thread), and labels that would name a place outside the chosen folder refused.
#include "library/CategoryFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/Queue.h"
#include "platform/Resources.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

struct Alert {
    std::string message;
    std::string informative;
    bool onMainThread = false;
};

// Records every alert the folder maker raises, for the life of the object.
struct RecordedAlerts {
    std::shared_ptr<std::vector<Alert>> alerts = std::make_shared<std::vector<Alert>>();
    RecordedAlerts() {
        auto into = alerts;
        setCategoryFolderAlertPresenter([into](const std::string& message, const std::string& informative) {
            into->push_back({message, informative, isMainThread()});
        });
    }
    ~RecordedAlerts() { setCategoryFolderAlertPresenter(nullptr); }
};

// Every entry below root, relative, folders marked with a trailing "/".
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) name += '/';
        out.insert(name);
    }
    return out;
}

TEST(CategoryFolders, PathsAreTheLabelsPartsNestedOnceEachInTextOrder) {
    const std::vector<std::string> labels = {"Keyboards: Piano", "Bass: Synthesizer", "Pad",
                                             "Bass: Synthesizer", "Bass", "Drums: Kick: Acoustic"};
    std::vector<std::string> paths;
    for (const auto& path : categoryFolderPaths(labels)) paths.push_back(path.string());
    EXPECT_EQ(paths, (std::vector<std::string>{"Bass", "Bass/Synthesizer", "Drums/Kick/Acoustic",
                                               "Keyboards/Piano", "Pad"}));
}

TEST(CategoryFolders, ASecondRunMakesNoCopyAndLeavesWhatIsThereAlone) {
    test::TempFolder folder;
    const fs::path root = folder / "Export";
    const std::vector<std::string> labels = {"Keyboards: Piano", "Bass: Synthesizer", "Pad", "Bass: Synthesizer"};
    RecordedAlerts alerts;

    makeCategoryFolders(root, labels);
    const std::set<std::string> made = {"Bass/", "Bass/Synthesizer/", "Keyboards/", "Keyboards/Piano/", "Pad/"};
    EXPECT_EQ(tree(root), made);

    // The person has started sorting; a second export must not disturb it.
    test::writeText(root / "Bass/Synthesizer/wobble.wav", "RIFF");
    test::writeText(root / "Pad" / "notes.txt", "mine");
    makeCategoryFolders(root, labels);
    std::set<std::string> expected = made;
    expected.insert({"Bass/Synthesizer/wobble.wav", "Pad/notes.txt"});
    EXPECT_EQ(tree(root), expected);
    EXPECT_EQ(test::readText(root / "Pad/notes.txt"), "mine");
    EXPECT_TRUE(alerts.alerts->empty());
}

TEST(CategoryFolders, EachFolderThatCannotBeMadeRaisesOneAlertAndTheRestAreMade) {
    test::TempFolder folder;
    const fs::path root = folder.path();
    // A file where a category's parent folder would go: its subfolders cannot be made, even by root.
    test::writeText(root / "Bass", "not a folder");
    RecordedAlerts alerts;

    makeCategoryFolders(root, {"Drums: Kick", "Bass: Synthesizer", "Bass: Electric"});

    ASSERT_EQ(alerts.alerts->size(), 2u);
    const char* failed[] = {"Bass/Electric", "Bass/Synthesizer"};
    for (size_t i = 0; i < 2; ++i) {
        const Alert& alert = (*alerts.alerts)[i];
        EXPECT_EQ(alert.message, "Tonalith");
        EXPECT_EQ(alert.informative, "Error creating folder:\n" + (root / failed[i]).string());
        EXPECT_TRUE(alert.onMainThread);
    }
    EXPECT_TRUE(fs::is_directory(root / "Drums/Kick"));
    EXPECT_EQ(test::readText(root / "Bass"), "not a folder");
}

TEST(CategoryFolders, AFailureOffTheMainThreadIsShownOnTheMainThreadAndWaitedFor) {
    test::TempFolder folder;
    test::writeText(folder / "Bass", "not a folder");
    RecordedAlerts alerts;
    std::atomic<bool> finished = false;
    size_t alertsWhenFinished = 0;
    std::thread worker([&] {
        makeCategoryFolders(folder.path(), {"Bass: Synthesizer", "Bass: Electric"});
        alertsWhenFinished = alerts.alerts->size();
        finished = true;
    });
    EXPECT_TRUE(runMainQueueUntil([&] { return finished.load(); }, std::chrono::seconds(10)));
    worker.join();
    EXPECT_EQ(alertsWhenFinished, 2u);
    for (const Alert& alert : *alerts.alerts) EXPECT_TRUE(alert.onMainThread);
}

TEST(CategoryFolders, LabelsThatWouldLeaveTheChosenFolderMakeNothing) {
    test::TempFolder folder;
    const fs::path root = folder / "Export";
    RecordedAlerts alerts;
    makeCategoryFolders(root, {
                                  "..: ..: escaped",             // climbs out of the root
                                  "Bass: ..",                    // the root itself
                                  ".: Pad",                      // the root's own name for itself
                                  "Bass: a/../../../escaped",    // a slash inside a part
                                  "/tmp: escaped",               // an absolute part
                                  ": Pad",                       // an empty part
                                  "Bass: ",                      // an empty last part
                                  "",                            // nothing at all
                                  "Good: One",
                              });
    EXPECT_EQ(tree(folder.path()), (std::set<std::string>{"Export/", "Export/Good/", "Export/Good/One/"}));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
    EXPECT_TRUE(alerts.alerts->empty());
}

TEST(CategoryFolders, TheModelsLabelsAreUsedAndNothingIsMadeWithoutThemOrWithoutAFolder) {
    test::TempFolder resources;
    test::TempFolder folder;
    RecordedAlerts alerts;

    makeCategoryFolders(std::nullopt);
    // No category list yet: not even the root is made.
    setResourcesFolderForTesting(resources.path());
    makeCategoryFolders(folder / "Export");
    EXPECT_FALSE(fs::exists(folder / "Export"));

    test::writeText(resources / "TonalithCategories.csv", "category\nBass: Synthesizer\nPad\n");
    makeCategoryFolders(folder / "Export");
    EXPECT_EQ(tree(folder / "Export"), (std::set<std::string>{"Bass/", "Bass/Synthesizer/", "Pad/"}));
    setResourcesFolderForTesting(std::nullopt);
}

}  // namespace
}  // namespace tl
