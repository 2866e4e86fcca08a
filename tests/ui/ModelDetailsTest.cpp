// The model details sheet: its exact text, the show-at-launch check box and the stored setting,
// closing, and the export panel handing the chosen folder (new or existing) to the folder maker.
#include "ui/library/ModelDetails.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include "foundation/Settings.h"
#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

const std::string kIntroduction =
    "Currently Installed Model: Music Production\n"
    "This model is optimized for instrument samples and some sound effects. Items that are unknown to this "
    "model will be mapped to the closest analog.\n\n";

// Records the roots handed to the folder maker, for the life of the object.
struct RecordedExports {
    std::shared_ptr<std::vector<std::optional<fs::path>>> roots =
        std::make_shared<std::vector<std::optional<fs::path>>>();
    RecordedExports() {
        auto into = roots;
        ModelDetails::setCategoryFolderMaker([into](const std::optional<fs::path>& root) { into->push_back(root); });
    }
    ~RecordedExports() { ModelDetails::setCategoryFolderMaker(nullptr); }
};

// Presses the panel's confirming button, as the person would.
void confirm(QFileDialog* panel) {
    for (auto* button : panel->findChildren<QPushButton*>()) {
        if (button->text() == "Select Folder for Export") {
            button->click();
            return;
        }
    }
    QStringList titles;
    for (auto* button : panel->findChildren<QPushButton*>()) titles << button->text();
    ADD_FAILURE() << "the panel has no confirming button, only " << titles.join(", ").toStdString();
}

TEST(ModelDetails, TheTextIsTheIntroductionTheCountAndOneLabelALine) {
    test::application();
    struct Case {
        const char* name;
        std::vector<std::string> details;
        std::string text;
    };
    const Case cases[] = {
        {"no labels", {}, kIntroduction + "0 Trained Categories:\n\n"},
        {"two labels",
         {"Bass: Synthesizer", "Keyboards: Piano"},
         kIntroduction + "2 Trained Categories:\n\nBass: Synthesizer\nKeyboards: Piano\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelDetails sheet;
        sheet.details = c.details;
        sheet.show();  // first showing fills the text
        EXPECT_EQ(sheet.textView()->toPlainText().toStdString(), c.text);
        // Filling again replaces the text rather than adding to it.
        sheet.updateText();
        EXPECT_EQ(sheet.textView()->toPlainText().toStdString(), c.text);
    }
}

TEST(ModelDetails, TheCheckBoxStoresTheChoiceAndTheNextSheetShowsIt) {
    test::application();
    {
        ModelDetails sheet;
        sheet.show();
        EXPECT_FALSE(sheet.showAtLaunchCheckbox()->isChecked());
        sheet.showAtLaunchCheckbox()->click();
        EXPECT_TRUE(Defaults::standard().boolValue("showModelDetailsAtLaunch", false));
        EXPECT_TRUE(Settings::showModelDetailsAtLaunch());
    }
    ModelDetails again;
    again.show();
    EXPECT_TRUE(again.showAtLaunchCheckbox()->isChecked());
    again.showAtLaunchCheckbox()->click();
    ASSERT_TRUE(Defaults::standard().contains("showModelDetailsAtLaunch"));
    EXPECT_FALSE(Defaults::standard().boolValue("showModelDetailsAtLaunch", true));
}

TEST(ModelDetails, ShowingTheSheetStoresNothing) {
    test::application();
    Settings::setShowModelDetailsAtLaunch(true);
    ModelDetails sheet;
    sheet.show();
    EXPECT_TRUE(sheet.showAtLaunchCheckbox()->isChecked());
    Defaults::standard().remove("showModelDetailsAtLaunch");
    sheet.hide();
    sheet.show();
    EXPECT_FALSE(Defaults::standard().contains("showModelDetailsAtLaunch"));
}

TEST(ModelDetails, TheCloseButtonDismissesTheSheet) {
    test::application();
    ModelDetails sheet;
    sheet.show();
    ASSERT_TRUE(sheet.isVisible());
    sheet.closeButton()->click();
    EXPECT_FALSE(sheet.isVisible());
}

TEST(ModelDetails, TheExportPanelHandsANewOrExistingFolderToTheMakerAndCancelHandsNothing) {
    test::application();
    test::TempFolder folder;
    RecordedExports exports;
    QWidget window;
    window.show();
    ModelDetails sheet(&window);
    sheet.show();

    sheet.exportButton()->click();
    auto* panel = sheet.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), "Select Folder for Export");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Select Folder for Export");
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));  // new folders can be made in it
    EXPECT_TRUE(panel->isVisible());
    panel->selectFile(QString::fromStdString((folder / "Export").string()));
    confirm(panel);
    ASSERT_EQ(exports.roots->size(), 1u);
    EXPECT_EQ(exports.roots->back(), folder / "Export");

    // The same name again: the folder now exists and is the answer, not a folder to open.
    fs::create_directory(folder / "Export");
    QFileDialog* second = sheet.chooseExportFolder();
    second->selectFile(QString::fromStdString((folder / "Export").string()));
    confirm(second);
    ASSERT_EQ(exports.roots->size(), 2u);
    EXPECT_EQ(exports.roots->back(), folder / "Export");

    QFileDialog* cancelled = sheet.chooseExportFolder();
    cancelled->selectFile(QString::fromStdString((folder / "Other").string()));
    cancelled->reject();
    EXPECT_EQ(exports.roots->size(), 2u);
}

}  // namespace
}  // namespace tl
