// The credits window: the version and build, the credits of the libraries the program uses ending
// with LAME's licence, what is left out when a resource is missing, and its animated ground.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBrowser>

#include "foundation/VersionText.h"
#include "platform/Resources.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/shared/AnalyzingAudioAnimation.h"
#include "ui/splash/AboutViewController.h"

namespace tl {
namespace {

const char* const heading = "GNU Lesser General Public License v2.1 — applies to the LAME library";

TEST(AboutViewController, ShowsTheVersionAndBuildAndTheCreditsEndingWithLAMEsLicence) {
    test::application();
    setBundleInfoForTesting(BundleInfo{{{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "20261218"}}});
    std::unique_ptr<AboutViewController> about(AboutViewController::create());
    EXPECT_EQ(about->versionString()->text().toStdString(), "Version 2.4 build 20261218");
    EXPECT_GE(about->minimumWidth(), 774);
    EXPECT_GE(about->minimumHeight(), 598);

    ASSERT_NE(about->credits(), nullptr);
    EXPECT_TRUE(about->creditsTextField()->isHidden()) << "the scrolling credits take the field's place";
    const QString text = about->credits()->toPlainText();
    for (const char* library : {"Qt 6", "FFmpeg", "libsndfile", "libFLAC", "LAME", "libsoxr", "FFTW 3", "Rubber Band",
                                "lilv", "PortAudio", "nlohmann/json", "SQLite", "OpenSSL", "libcurl", "Chakra Petch",
                                "IBM Plex Mono", "SIL Open Font License"})
        EXPECT_TRUE(text.contains(library)) << library;
    const qsizetype headingAt = text.indexOf(QString::fromUtf8(heading));
    ASSERT_GT(headingAt, text.indexOf("IBM Plex Mono")) << "the licence follows the credits";
    EXPECT_GT(text.indexOf("GNU LESSER GENERAL PUBLIC LICENSE"), headingAt);
    EXPECT_TRUE(text.contains("The LAME Project"));
    EXPECT_TRUE(text.trimmed().endsWith("That's all there is to it!"));
    EXPECT_TRUE(about->credits()->isReadOnly());
}

TEST(AboutViewController, LeavesOutWhatItCannotReadAndSaysNothing) {
    test::application();
    const test::TempFolder resources;
    setResourcesFolderForTesting(resources.path());
    struct Case { const char* name; std::vector<std::string> files; bool credits; bool licence; };
    const Case cases[] = {
        {"neither", {}, false, false},
        {"credits only", {"credits.html"}, true, false},
        {"licence only", {"LICENSE-LAME-LGPL-2.1.txt"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(resources / "credits.html");
        std::filesystem::remove(resources / "LICENSE-LAME-LGPL-2.1.txt");
        for (const auto& file : c.files) test::writeText(resources / file, file == "credits.html" ? "<p>Credited</p>" : "Licence body");
        std::unique_ptr<AboutViewController> about(AboutViewController::create());
        const QString text = about->credits()->toPlainText();
        EXPECT_EQ(text.contains("Credited"), c.credits);
        EXPECT_EQ(text.contains(QString::fromUtf8(heading)), c.licence);
        EXPECT_EQ(text.contains("Licence body"), c.licence);
    }
    setResourcesFolderForTesting(std::nullopt);
}

TEST(AboutViewController, AnimationFillsTheWindowBehindEverything) {
    test::application();
    std::unique_ptr<AboutViewController> about(AboutViewController::create());
    about->show();
    about->resize(900, 700);
    auto* animation = about->findChild<AnalyzingAudioAnimation*>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->geometry(), about->rect());
    QWidget* lowest = nullptr;
    for (QObject* child : about->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !lowest) lowest = widget;
    EXPECT_EQ(lowest, animation) << "drawn first, under every other child";
    EXPECT_TRUE(animation->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace tl
