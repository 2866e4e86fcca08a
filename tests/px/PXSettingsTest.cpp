#include "px/PXSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"

using namespace px;
namespace fs = std::filesystem;

namespace {

struct Alerts {
    std::vector<std::string> messages;
    Alerts()
    {
        PXSettings::setAlertPresenter([this](const std::string& title, const std::string& message) {
            EXPECT_EQ(title, "Tonalith");
            messages.push_back(message);
        });
    }
    ~Alerts() { PXSettings::setAlertPresenter(nullptr); }
};

}  // namespace

TEST(PXSettings, DeletedProcessOutputFolderFallsBackToTheDesktopWithOneAlert)
{
    const fs::path desktop = tl::test::testHome() / "Desktop";
    fs::create_directories(desktop);
    tl::test::TempFolder gone;
    const std::string stored = (gone.path() / "Processed").string();
    fs::create_directories(stored);
    PXSettings::makeProcessOutputFolder(stored);
    EXPECT_EQ(PXSettings::processOutputFolder(), stored);
    fs::remove_all(stored);

    Alerts alerts;
    EXPECT_EQ(PXSettings::processOutputFolder(), std::nullopt);
    ASSERT_EQ(alerts.messages.size(), 1u);
    EXPECT_EQ(alerts.messages[0],
              "The Processing Output Folder set in the Preferences cannot be found.  Setting your Desktop as the new "
              "Processing Output Folder.");
    EXPECT_EQ(PXSettings::processOutputFolder(), desktop.string());
    EXPECT_EQ(alerts.messages.size(), 1u);
}

TEST(PXSettings, MissingApplicationSupportFolderAlertsOnceAndSilencesTheOutputFolderAlert)
{
    tl::Defaults::standard().setString("ApplicationSupportFolder", "/nonexistent/Support");
    tl::Defaults::standard().setString("Process Output Folder", "/nonexistent/Output");
    Alerts alerts;
    const std::string fallback = tl::folders::applicationSupport().string();
    EXPECT_EQ(PXSettings::applicationSupportFolder(), fallback);
    EXPECT_TRUE(fs::is_directory(fallback));
    EXPECT_EQ(PXSettings::applicationSupportFolder(), fallback);
    EXPECT_EQ(PXSettings::processOutputFolder(), std::nullopt);
    ASSERT_EQ(alerts.messages.size(), 1u);
    EXPECT_EQ(alerts.messages[0],
              "The Application Support Folder set in the Preferences cannot be found.  Please select a new folder or "
              "Reset.");
    // The output folder was not replaced while the alert was silenced.
    EXPECT_EQ(tl::Defaults::standard().stringValue("Process Output Folder"), "/nonexistent/Output");
}

TEST(PXSettings, StoredFoldersAreStandardisedAndAFileStoresItsFolder)
{
    tl::test::TempFolder folder;
    const fs::path file = folder / "Kick.wav";
    tl::test::writeText(file, "x");
    PXSettings::makeFinderStartupFolder(file.string());
    EXPECT_EQ(PXSettings::finderStartupFolder(), folder.path().string());
    PXSettings::makeEXSInstrumentFolder((folder.path() / "." / "").string());
    EXPECT_EQ(PXSettings::exsInstrumentFolder(), folder.path().string());
    tl::Defaults::standard().setString("EXS Instrument Folder", "/nonexistent");
    EXPECT_EQ(PXSettings::exsInstrumentFolder(), std::nullopt);
    EXPECT_EQ(PXSettings::downloadFolder(), (tl::test::testHome() / "Desktop").string());
}

TEST(PXSettings, SwitchesAndTailTime)
{
    auto& defaults = tl::Defaults::standard();
    EXPECT_TRUE(PXSettings::storeAudioUnitPresetsInUserFolder());
    EXPECT_TRUE(PXSettings::showWarnings());
    EXPECT_FLOAT_EQ(PXSettings::maximumTailTime(), 10.0f);
    defaults.setInteger("AudioUnit Presets Folder", 1);
    defaults.setInteger("NoWarnings", 1);
    defaults.setDouble("Maximum AudioUnit Tail Time", 2.5);
    EXPECT_FALSE(PXSettings::storeAudioUnitPresetsInUserFolder());
    EXPECT_FALSE(PXSettings::showWarnings());
    EXPECT_FLOAT_EQ(PXSettings::maximumTailTime(), 2.5f);
    defaults.setInteger("NoWarnings", 2);
    EXPECT_TRUE(PXSettings::showWarnings());
}
