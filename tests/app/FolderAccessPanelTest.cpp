#include "app/FolderAccessPanel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <memory>

#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;

using test::application;

TEST(FolderAccessPanel, ShowsFoldersOnlyWithThePromptAndMessageAsked) {
    application();
    test::TempFolder temp;
    FolderPanelRequest request;
    request.startFolder = temp.path();
    request.prompt = "Select";
    request.message = "Please select the folder \"Drums\" to allow access";
    std::unique_ptr<QFileDialog> dialog(FolderAccessPanel::makeDialog(request, nullptr));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Select");
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), temp.path().string());
    auto* message = dialog->findChild<QLabel*>("folderAccessMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), *request.message);

    request.allowsMultipleSelection = true;
    std::unique_ptr<QFileDialog> many(FolderAccessPanel::makeDialog(request, nullptr));
    auto* list = many->findChild<QAbstractItemView*>("listView");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST(FolderAccessPanel, ASheetGrantsTheChosenFolderAndACancelGrantsNothing) {
    application();
    FolderAccessPanel::install();
    test::TempFolder temp;
    fs::create_directories(temp / "Drums");
    QMainWindow window;

    auto chooseThrough = [&](bool accept) {
        SandboxFileAccess access(temp / "Drums");
        access.setAccesWithOpenPanelForURL(temp / "Drums", &window);
        auto* dialog = window.findChild<QFileDialog*>();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return;
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        dialog->selectFile(QString::fromStdString((temp / "Drums").string()));
        if (accept)
            static_cast<QDialog*>(dialog)->accept();
        else
            dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    chooseThrough(false);
    EXPECT_FALSE(Defaults::standard().contains((temp / "Drums").string()));
    chooseThrough(true);
    EXPECT_TRUE(Defaults::standard().dataValue((temp / "Drums").string()).has_value());
    SandboxFileAccess::setFolderChooser(nullptr);
}

}  // namespace
}  // namespace tl
