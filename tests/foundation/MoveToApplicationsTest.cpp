#include "foundation/MoveToApplications.h"

#include <gtest/gtest.h>

#include "platform/Defaults.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using Volume = MoveToApplications::VolumeProperties;

TEST(MoveToApplications, NamesThePlacesAProgramCannotStay) {
    const fs::path downloads = "/home/ada/Downloads";
    const std::vector<fs::path> roots = {"/media", "/mnt"};
    auto volume = [](std::optional<Volume> v) { return [v](const fs::path&) { return v; }; };
    const Volume readOnly{true, false}, writable{false, false}, rootReadOnly{true, true};
    struct Case {
        const char* name;
        fs::path program;
        std::optional<Volume> volume;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"inside Downloads", "/home/ada/Downloads/Tonalith/bin", writable, "the Downloads folder"},
        {"a sibling that merely starts alike", "/home/ada/Downloads2/Tonalith", writable, std::nullopt},
        {"a read-only image on a drive", "/media/ada/Tonalith/bin", readOnly, "the disk image"},
        {"a writable drive", "/mnt/usb/Tonalith", writable, std::nullopt},
        {"a drive whose properties cannot be read", "/media/ada/Tonalith", std::nullopt, std::nullopt},
        {"the root file system under a mount root", "/mnt/Tonalith", rootReadOnly, std::nullopt},
        {"an installed program", "/usr/bin", readOnly, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoveToApplications::reasonText(c.program, downloads, roots, volume(c.volume)), c.reason);
    }
    EXPECT_EQ(MoveToApplications::reasonText("/home/ada/Downloads/x", std::nullopt, roots, volume(writable)), std::nullopt);
}

TEST(MoveToApplications, ReadsTheVolumeOfAPath) {
    const auto root = MoveToApplications::volumeProperties("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->rootFileSystem);
    EXPECT_FALSE(MoveToApplications::volumeProperties("/no/such/place").has_value());
}

TEST(MoveToApplications, NeverOffersAndSaysWhyInTheOffersOrder) {
    // The test program runs from the build folder: a place it may stay.
    EXPECT_EQ(MoveToApplications::whyNoOffer(), MoveToApplications::NoOffer::canStayWhereItIs);
    EXPECT_EQ(MoveToApplications::offerIfNeeded(), MoveToApplications::noOffer);

    // Run as if from the Downloads folder.
    const auto downloads = MoveToApplications::runningProgramFolder().parent_path();
    test::ScopedEnv xdgDownloads("XDG_DOWNLOAD_DIR", downloads.c_str());
    test::writeText(test::testHome() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n");
    ASSERT_EQ(MoveToApplications::reasonText(), "the Downloads folder");
    EXPECT_EQ(MoveToApplications::whyNoOffer(), MoveToApplications::NoOffer::noApplicationsFolder);
    EXPECT_EQ(MoveToApplications::offerIfNeeded(), MoveToApplications::noOffer);

    Defaults::standard().setBool(MoveToApplications::declinedKey, true);
    EXPECT_EQ(MoveToApplications::whyNoOffer(), MoveToApplications::NoOffer::declined);

    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "");
    EXPECT_EQ(MoveToApplications::whyNoOffer(), MoveToApplications::NoOffer::testHooks);
    EXPECT_EQ(MoveToApplications::offerIfNeeded(), MoveToApplications::noOffer);
}

}  // namespace
}  // namespace tl
