// Listing a folder for the Library list: which entries become items (hidden, folders, links,
// non-regular files, sizes, content checks and their budget), the name order, packages and the
// time limit with a lister that hangs; and the seen dates.
#include "library/FolderListing.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using FolderListing::Environment;

std::vector<std::string> namesOf(const std::vector<FolderListing::ItemRef>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item->url->filename().string());
    return names;
}

void writeBytes(const fs::path& path, size_t count) { test::writeText(path, std::string(count, 'x')); }

// Content checks answer yes for every file, so the budget alone decides.
Environment everythingIsSound(bool local, int* asked = nullptr) {
    Environment environment;
    environment.isLocalVolume = [local](const std::string&) { return local; };
    environment.isAudioFile = [asked](const std::string&) {
        if (asked) ++*asked;
        return true;
    };
    return environment;
}

TEST(FolderListing, KeepsOnlySoundFilesDirectlyInTheFolder) {
    test::TempFolder temp;
    writeBytes(temp / "kick.wav", 100);
    writeBytes(temp / "Loud.WAV", 100);
    writeBytes(temp / "pad.flac", 100);
    writeBytes(temp / "tiny.wav", 47);
    writeBytes(temp / "edge.wav", 48);
    writeBytes(temp / ".hidden.wav", 100);
    writeBytes(temp / "notes.txt", 100);
    writeBytes(temp / "custom.xyz", 100);
    fs::create_directory(temp / "folder.wav");
    writeBytes(temp / "folder.wav" / "inner.wav", 100);
    fs::create_directory(temp / "sub");
    writeBytes(temp / "sub" / "deep.wav", 100);
    fs::create_directory_symlink(temp / "sub", temp / "linked-folder.wav");
    fs::create_symlink(temp / "kick.wav", temp / "alias.wav");
    fs::create_symlink(temp / "gone.wav", temp / "dangling.wav");
    ASSERT_EQ(::mkfifo((temp / "pipe.wav").c_str(), 0600), 0);

    Environment environment;
    environment.isLocalVolume = [](const std::string&) { return true; };
    environment.isAudioFile = [](const std::string& path) { return fs::path(path).extension() == ".txt"; };
    const auto result = FolderListing::listFolder(temp.path().string(), {"xyz"}, environment);
    ASSERT_TRUE(result.listed());
    // The link to a file is a file; the pipe has no size and is left out with the small file.
    EXPECT_EQ(namesOf(result.items), (std::vector<std::string>{"alias.wav", "custom.xyz", "edge.wav", "kick.wav",
                                                               "Loud.WAV", "notes.txt", "pad.flac"}));
    for (const auto& item : result.items) {
        EXPECT_FALSE(item->category);
        EXPECT_EQ(item->probability, 0);
        EXPECT_FALSE(item->collection);
        EXPECT_FALSE(item->didLoadMetadata);
    }
}

TEST(FolderListing, ContentChecksStopAtTheBudgetAndNeverRunOnANetworkVolume) {
    test::TempFolder temp;
    for (int i = 0; i < 400; ++i) writeBytes(temp / ("s" + std::to_string(i) + ".raw"), 64);
    writeBytes(temp / "kick.wav", 64);

    struct Case {
        bool local;
        int expectedChecks;
        size_t expectedItems;
    };
    for (const Case& c : {Case{true, 300, 301}, Case{false, 0, 1}}) {
        SCOPED_TRACE(c.local ? "local" : "network");
        int asked = 0;
        const auto result = FolderListing::listFolder(temp.path().string(), {}, everythingIsSound(c.local, &asked));
        EXPECT_EQ(asked, c.expectedChecks);
        EXPECT_EQ(result.items.size(), c.expectedItems);
    }
}

TEST(FolderListing, BudgetFollowsListingOrder) {
    test::TempFolder temp;
    Environment environment = everythingIsSound(true);
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        names.push_back("n" + std::to_string(i) + ".raw");
        writeBytes(temp / names.back(), 64);
    }
    environment.lister = [names](const std::string&) { return names; };
    const auto result = FolderListing::listFolder(temp.path().string(), {}, environment);
    ASSERT_EQ(result.items.size(), 300u);
    std::set<std::string> listed;
    for (const auto& name : namesOf(result.items)) listed.insert(name);
    EXPECT_TRUE(listed.count("n0.raw"));
    EXPECT_TRUE(listed.count("n299.raw"));
    EXPECT_FALSE(listed.count("n300.raw"));
}

TEST(FolderListing, SortsInTheFileManagersNameOrder) {
    test::TempFolder temp;
    for (const char* name : {"Kick 10.wav", "kick 2.wav", "Kick 1.wav", "Bass.wav", "snare 02.wav", "snare 1.wav"})
        writeBytes(temp / name, 64);
    const auto result = FolderListing::listFolder(temp.path().string(), {});
    EXPECT_EQ(namesOf(result.items), (std::vector<std::string>{"Bass.wav", "Kick 1.wav", "kick 2.wav", "Kick 10.wav",
                                                               "snare 1.wav", "snare 02.wav"}));
}

TEST(FolderListing, EmptyUnlistablePackageAndHungFolders) {
    test::TempFolder temp;
    fs::create_directory(temp / "Empty");
    fs::create_directory(temp / "Synth.component");
    writeBytes(temp / "Synth.component" / "inside.wav", 64);

    const auto empty = FolderListing::listFolder((temp / "Empty").string(), {});
    EXPECT_TRUE(empty.listed());
    EXPECT_TRUE(empty.items.empty());

    EXPECT_EQ(FolderListing::listFolder((temp / "missing").string(), {}).outcome,
              FolderListing::Result::Outcome::unlistable);

    const auto package = FolderListing::listFolder((temp / "Synth.component").string(), {});
    EXPECT_EQ(package.outcome, FolderListing::Result::Outcome::package);
    EXPECT_TRUE(package.items.empty());
    EXPECT_EQ(FolderListing::packageMessage((temp / "Synth.component/").string()),
              "Synth.component is a package, not a folder of sounds");

    // A listing that never comes back gives up at the limit; the worker is left to itself.
    auto release = std::make_shared<std::atomic<bool>>(false);
    Environment hung;
    hung.timeout = 0.2;
    hung.lister = [release](const std::string&) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::vector<std::string>{"late.wav"};
    };
    const auto started = std::chrono::steady_clock::now();
    const auto result = FolderListing::listFolder(temp.path().string(), {}, hung);
    EXPECT_EQ(result.outcome, FolderListing::Result::Outcome::unlistable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    *release = true;
}

TEST(FolderListing, SeenDatesUseStandardizedPathsAndTheDistantPastForMissingFiles) {
    test::TempFolder temp;
    writeBytes(temp / "a.wav", 64);
    test::setModificationTime(temp / "a.wav", 1'700'000'000, 500);
    const auto items = FolderListing::listFolder(temp.path().string() + "/./", {}).items;
    ASSERT_EQ(items.size(), 1u);
    const auto dates = FolderListing::seenDates(items);
    const std::string path = (temp / "a.wav").string();
    ASSERT_EQ(dates.count(path), 1u);
    EXPECT_EQ(dates.at(path).time_since_epoch(),
              std::chrono::duration_cast<FolderListing::Date::duration>(std::chrono::seconds(1'700'000'000) +
                                                                        std::chrono::nanoseconds(500)));
    EXPECT_EQ(FolderListing::fileModificationDate(temp / "missing.wav"), AudioMLItem::distantPast());
}

}  // namespace
}  // namespace tl
