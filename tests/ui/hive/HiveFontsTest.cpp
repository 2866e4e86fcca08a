// The Hive fonts from the resources folder: the face each maker picks for a weight, the size times
// the chosen text scale, and the system fonts that stand in when the files are missing. Each test
// runs in a process of its own, so registration happens afresh over the folder the test names.
#include "ui/hive/HiveFonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <filesystem>

#include "TestSourceDir.h"
#include "platform/Defaults.h"
#include "platform/Resources.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

const fs::path fontsFolder = fs::path(TL_TESTS_SOURCE_DIR).parent_path() / "resources" / "fonts";

bool fontFilesPresent() {
    for (const char* name : {"ChakraPetch-Regular", "ChakraPetch-Medium", "ChakraPetch-SemiBold", "ChakraPetch-Bold",
                             "IBMPlexMono-Regular", "IBMPlexMono-Medium", "IBMPlexMono-SemiBold"})
        if (!fs::exists(fontsFolder / (std::string(name) + ".ttf"))) return false;
    return true;
}

TEST(HiveFonts, EachMakerPicksItsFaceAtTheScaledSize) {
    if (!fontFilesPresent()) GTEST_SKIP() << "the font files are fetched by scripts/setup";
    test::application();
    setResourcesFolderForTesting(fontsFolder.parent_path());
    Defaults::standard().setString("Hive.textSize", "largest");

    using Maker = QFont (*)(double, QFont::Weight);
    struct Case { const char* name; Maker make; double size; QFont::Weight asked; const char* family;
                  QFont::Weight face; double points; };
    const Case cases[] = {
        {"display medium", hiveFont, 13, QFont::Medium, "Chakra Petch", QFont::Medium, 16.9},
        {"mono semibold", hiveMonoFont, 11, QFont::DemiBold, "IBM Plex Mono", QFont::DemiBold, 14.3},
        {"mono bold is semibold", hiveMonoFont, 10, QFont::Bold, "IBM Plex Mono", QFont::DemiBold, 13},
        {"mono AppKit bold is semibold", hiveMonoNSFont, 10, QFont::Bold, "IBM Plex Mono", QFont::DemiBold, 13},
        {"heavy display is bold", hiveFont, 10, QFont::ExtraBold, "Chakra Petch", QFont::Bold, 13},
        {"heavy AppKit display is regular", hiveNSFont, 10, QFont::ExtraBold, "Chakra Petch", QFont::Normal, 13},
        {"light display is regular", hiveFont, 10, QFont::Light, "Chakra Petch", QFont::Normal, 13},
        {"AppKit semibold", hiveNSFont, 10, QFont::DemiBold, "Chakra Petch", QFont::DemiBold, 13},
        {"mono regular", hiveMonoFont, 10, QFont::Normal, "IBM Plex Mono", QFont::Normal, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = c.make(c.size, c.asked);
        const QFontInfo resolved(font);
        EXPECT_EQ(resolved.family().toStdString(), c.family);
        EXPECT_EQ(resolved.weight(), c.face);
        EXPECT_NEAR(font.pointSizeF(), c.points, 1e-9);
    }
    setResourcesFolderForTesting(std::nullopt);
}

TEST(HiveFonts, MissingFilesGiveSystemFontsAtTheScaledSizeAndOneLogLine) {
    test::application();
    test::TempFolder resources;
    // Only the display family is there: a family missing its medium face turns off both.
    if (fontFilesPresent())
        for (const char* name : {"ChakraPetch-Regular", "ChakraPetch-Medium"})
            fs::copy_file(fontsFolder / (std::string(name) + ".ttf"), resources / (std::string(name) + ".ttf"));
    setResourcesFolderForTesting(resources.path());
    Defaults::standard().setString("Hive.textSize", "larger");

    testing::internal::CaptureStderr();
    const QFont display = hiveFont(13, QFont::Medium);
    const QFont displayNS = hiveNSFont(12, QFont::Bold);
    const QFont mono = hiveMonoFont(11, QFont::DemiBold);
    const QFont monoNS = hiveMonoNSFont(10, QFont::Normal);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(registerHiveFonts());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("[HiveFonts]"), std::string::npos) << log;
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    EXPECT_EQ(display.family(), system);
    EXPECT_EQ(displayNS.family(), system);
    EXPECT_EQ(mono.family(), fixed);
    EXPECT_EQ(monoNS.family(), fixed);
    EXPECT_NEAR(display.pointSizeF(), 13 * 1.15, 1e-9);
    EXPECT_NEAR(monoNS.pointSizeF(), 10 * 1.15, 1e-9);
    EXPECT_EQ(display.weight(), QFont::Medium);
    EXPECT_EQ(displayNS.weight(), QFont::Bold);
    EXPECT_EQ(mono.weight(), QFont::DemiBold);
    setResourcesFolderForTesting(std::nullopt);
}

}  // namespace
}  // namespace tl
