#include "ui/library/AudioFileManagerDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include "library/files/AudioFileManager.h"
#include "px/PXAppKitExtensions.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible()) return window;
    return QApplication::activeWindow();
}

class Dialogs : public AudioFileManagerPrompts {
public:
    int runAlert(const std::string& text, const std::vector<std::string>& buttons, Place place) override {
        QMessageBox alert;
        alert.setIcon(QMessageBox::Information);
        alert.setText("Tonalith");
        alert.setInformativeText(QString::fromStdString(text));
        std::vector<QAbstractButton*> added;
        // One role for all keeps the buttons in the order given.
        for (const auto& title : buttons) added.push_back(alert.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
        // The progress panel runs modally while a batch goes on; its alerts sit over it.
        QWidget* window = place == Place::progressPanel && QApplication::activeModalWidget()
                              ? QApplication::activeModalWidget()
                              : mainWindow();
        px::runModalSheetForWindow(alert, window);
        for (size_t i = 0; i < added.size(); ++i)
            if (alert.clickedButton() == added[i]) return static_cast<int>(i);
        return -1;
    }

    bool isOptionKeyDown() override { return px::isOptionKeyDownDuringCurrentEvent(); }

    std::optional<fs::path> chooseDestination() override {
        QFileDialog panel(nullptr, "Select Destination");
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setLabelText(QFileDialog::Accept, "Select Destination");
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return fs::path(panel.selectedFiles().front().toStdString());
    }

    std::optional<fs::path> chooseExportFolder() override {
        QWidget* window = mainWindow();
        if (!window) return std::nullopt;
        QFileDialog panel(window, "Select Folder for Export");
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setLabelText(QFileDialog::Accept, "Select Folder for Export");
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return fs::path(panel.selectedFiles().front().toStdString());
    }
};

}  // namespace

void installAudioFileManagerDialogs() {
    static Dialogs dialogs;
    AudioFileManagerPrompts::setShared(&dialogs);
}

}  // namespace tl
