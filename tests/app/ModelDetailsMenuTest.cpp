// "Model Details…" in the Knowledge menu: where it goes, the sheet it presents with the model's
// labels (none while they are unknown), the launch presentation and its exports making folders.
#include "app/ModelDetailsMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "foundation/Settings.h"
#include "library/CategoryFolders.h"
#include "platform/Queue.h"
#include "platform/Resources.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/library/ModelDetails.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// A category list of the test's own, as the model's resources.
struct TestCategories {
    test::TempFolder resources;
    explicit TestCategories(bool present = true) {
        if (present) test::writeText(resources / "TonalithCategories.csv", "category\nBass: Synthesizer\nPad\n");
        setResourcesFolderForTesting(resources.path());
    }
    ~TestCategories() { setResourcesFolderForTesting(std::nullopt); }
};

QMenu* topMenu(QMenuBar* bar, const QString& title) {
    for (QAction* item : bar->actions())
        if (item->menu() && item->text() == title) return item->menu();
    return nullptr;
}

QStringList topTitles(QMenuBar* bar) {
    QStringList out;
    for (QAction* item : bar->actions()) out << item->text();
    return out;
}

// Presses the panel's confirming button, as the person would.
void confirm(QFileDialog* panel) {
    for (auto* button : panel->findChildren<QPushButton*>()) {
        if (button->text() == "Select Folder for Export") {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "the panel has no confirming button";
}

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(ModelDetailsMenu, TheItemGoesInAKnowledgeMenuBeforeWindowAndPresentsTheModelsLabels) {
    test::application();
    TestCategories categories;
    MainWindow window;
    window.show();
    QAction* item = ModelDetailsMenu::installMenuItem(window);
    EXPECT_EQ(topTitles(window.menuBar()),
              (QStringList{"Tonalith", "File", "Edit", "View", "Library", "Process", "Knowledge", "Window", "Help"}));
    QMenu* knowledge = topMenu(window.menuBar(), "Knowledge");
    ASSERT_NE(knowledge, nullptr);
    EXPECT_EQ(test::menuTitles(knowledge), QStringList{QString::fromUtf8("Model Details\u2026")});
    // A second item joins the same menu.
    ModelDetailsMenu::installMenuItem(window);
    EXPECT_EQ(topTitles(window.menuBar()).count("Knowledge"), 1);

    item->trigger();
    auto* sheet = window.findChild<ModelDetails*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->details, (std::vector<std::string>{"Bass: Synthesizer", "Pad"}));
    EXPECT_TRUE(sheet->textView() != nullptr);
}

TEST(ModelDetailsMenu, NothingIsPresentedWhileTheLabelsAreUnknown) {
    test::application();
    TestCategories categories(false);
    MainWindow window;
    EXPECT_EQ(ModelDetailsMenu::presentModelDetails(window), nullptr);
    EXPECT_EQ(window.findChild<ModelDetails*>(), nullptr);
}

TEST(ModelDetailsMenu, TheSheetOpensAtLaunchWhenAskedAndItsExportMakesTheFolders) {
    test::application();
    TestCategories categories;
    test::TempFolder folder;
    Settings::setShowModelDetailsAtLaunch(true);
    MainWindow window;
    ModelDetailsMenu::startup(window);
    window.show();
    EXPECT_EQ(window.findChild<ModelDetails*>(), nullptr);  // not before the window is up
    settle();
    auto* sheet = window.findChild<ModelDetails*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());

    QFileDialog* panel = sheet->chooseExportFolder();
    panel->selectFile(QString::fromStdString((folder / "Sorted").string()));
    confirm(panel);
    EXPECT_TRUE(fs::is_directory(folder / "Sorted/Bass/Synthesizer"));
    EXPECT_TRUE(fs::is_directory(folder / "Sorted/Pad"));

    // A folder that cannot be made is reported in an alert over the window, answered with "OK".
    test::writeText(folder / "Blocked/Bass", "a file where the folder would go");
    QStringList seen;
    QTimer::singleShot(0, [&seen] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) return;
        seen << alert->text() << alert->informativeText();
        for (QAbstractButton* button : alert->buttons()) seen << button->text();
        alert->buttons().front()->click();
    });
    makeCategoryFolders(folder / "Blocked");
    EXPECT_EQ(seen, (QStringList{"Tonalith",
                                 QString::fromStdString("Error creating folder:\n" + (folder / "Blocked/Bass/Synthesizer").string()),
                                 "OK"}));
    EXPECT_TRUE(fs::is_directory(folder / "Blocked/Pad"));
}

TEST(ModelDetailsMenu, LaunchInstallsTheItemButAutomationGetsNoSheet) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    test::application();
    TestCategories categories;
    Settings::setShowModelDetailsAtLaunch(true);
    MainWindow window;
    AppDelegate delegate(window);
    delegate.setMCPPort(0);
    ASSERT_TRUE(delegate.applicationWillFinishLaunching());
    window.show();
    settle();
    QMenu* knowledge = topMenu(window.menuBar(), "Knowledge");
    ASSERT_NE(knowledge, nullptr);
    EXPECT_TRUE(test::menuTitles(knowledge).contains(QString::fromUtf8("Model Details\u2026")));
    EXPECT_EQ(window.findChild<ModelDetails*>(), nullptr);
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace tl
