#include "ui/library/AudioFileManagerDialogs.h"

#include <QFileDialog>

#include "library/files/AudioFileManager.h"
#include "px/PXAppKitExtensions.h"
#include "ui/widgets/AlertView.h"
#include "ui/widgets/ProgressPanel.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

QWidget* mainWindow() { return AlertView::mainWindow(); }

class Dialogs : public AudioFileManagerPrompts {
public:
    int runAlert(const std::string& text, const std::vector<std::string>& buttons, Place place) override {
        std::vector<std::optional<QString>> titles;
        for (const auto& title : buttons) titles.emplace_back(QString::fromStdString(title));
        const auto alert = AlertView::makeAlert(QStringLiteral("Tonalith"), QString::fromStdString(text), titles);
        // The progress panel runs modally while a batch goes on; its alerts sit over it.
        ProgressPanel& panel = ProgressPanel::shared();
        QWidget* window = place == Place::progressPanel && panel.isShowing() ? panel.panel() : mainWindow();
        const int response = runAlertAsSheet(*alert, window);
        return response == AlertView::abortResponse ? -1 : response - AlertView::firstButtonReturn;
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
