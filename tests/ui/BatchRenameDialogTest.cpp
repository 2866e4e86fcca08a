// The Batch Rename dialog: its title, the live preview of the sample file, the Rename button's
// state, the serial number field, and what Rename and Cancel hand to the host.
#include "ui/browser/BatchRenameDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>

#include "support/TestApplication.h"

namespace tl {
namespace {

TEST(BatchRenameDialog, PreviewFollowsEveryEditAndRenameWaitsForARealChange) {
    test::application();
    std::vector<BatchRenameSpec> applied;
    int closed = 0;
    BatchRenameDialog dialog("Kick_01.wav", 12, [&](const BatchRenameSpec& s) { applied.push_back(s); }, [&] { ++closed; });
    EXPECT_EQ(dialog.title(), "Rename 12 files");
    EXPECT_EQ(BatchRenameDialog("a.wav", 1, nullptr, nullptr).title(), "Rename 1 file");
    EXPECT_EQ(dialog.width(), 420);
    EXPECT_EQ(dialog.baseNameField()->placeholderText(), "keep current");
    EXPECT_EQ(dialog.preview(), "Kick_01.wav");
    EXPECT_FALSE(dialog.renameButton()->isEnabled());
    EXPECT_FALSE(dialog.serialStartField()->isEnabled());

    dialog.replaceField()->setText("-");  // replace text alone changes nothing
    EXPECT_FALSE(dialog.renameButton()->isEnabled());

    dialog.findField()->setText("_");
    dialog.casePicker()->setCurrentText("UPPERCASE");
    dialog.prefixField()->setText("Drums ");
    dialog.serializeBox()->setChecked(true);
    EXPECT_TRUE(dialog.serialStartField()->isEnabled());
    EXPECT_EQ(dialog.preview(), "Drums KICK-01 1.wav");
    dialog.serialStartField()->setText("7");
    emit dialog.serialStartField()->textEdited("7");
    EXPECT_EQ(dialog.preview(), "Drums KICK-01 7.wav");  // the first file's number
    dialog.stripField()->setText("/");
    dialog.baseNameField()->setText("a/b");
    EXPECT_EQ(dialog.preview(), "Drums AB 7.wav");
    EXPECT_TRUE(dialog.renameButton()->isEnabled());

    dialog.renameButton()->click();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].findText, "_");
    EXPECT_EQ(applied[0].caseOp, BatchRenameSpec::CaseOp::uppercase);
    EXPECT_EQ(applied[0].serialStart, 7);
    EXPECT_EQ(closed, 1);

    dialog.cancelButton()->click();
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(closed, 2);

    QStringList cases;
    for (int i = 0; i < dialog.casePicker()->count(); ++i) cases << dialog.casePicker()->itemText(i);
    EXPECT_EQ(cases, (QStringList{"No Change", "Capitalize Words", "lowercase", "UPPERCASE"}));
}

TEST(BatchRenameDialog, TheSheetIsTitledAndClosesItselfAfterRename) {
    test::application();
    QWidget window;
    std::vector<BatchRenameSpec> applied;
    QPointer<QDialog> sheet =
        BatchRenameDialog::presentSheet(&window, "x.wav", 2, [&](const BatchRenameSpec& s) { applied.push_back(s); });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Batch Rename");
    auto* dialog = sheet->findChild<BatchRenameDialog*>();
    ASSERT_TRUE(dialog);
    dialog->suffixField()->setText("!");
    dialog->renameButton()->click();
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
}  // namespace tl
