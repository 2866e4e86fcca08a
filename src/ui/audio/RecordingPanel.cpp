#include "ui/audio/RecordingPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

#include "audio/routing/AudioOutputRecorder.h"

namespace tl {

void installRecordingPanels(QMainWindow& mainWindow) {
    QPointer<QMainWindow> window(&mainWindow);
    AudioOutputRecorder::setDefaultSavePanel(
        [window](const std::string& proposedName, std::function<void(std::optional<std::filesystem::path>)> done) {
            if (!window) return;  // no window to ask over: no take (the recorder logs nothing started)
            const QString title = "Select Folder for Recording";
            auto* dialog = new QFileDialog(window, title);
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setLabelText(QFileDialog::Accept, title);
            QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
            if (desktop.isEmpty() || !QDir(desktop).exists()) desktop = QDir::homePath();
            dialog->setDirectory(desktop);
            dialog->selectFile(QString::fromStdString(proposedName));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
                const QStringList files = dialog->selectedFiles();
                if (result == QDialog::Accepted && !files.isEmpty())
                    done(std::filesystem::path(files.first().toStdString()));
                else
                    done(std::nullopt);
            });
            dialog->open();
        });
    AudioOutputRecorder::setDefaultFailureReporter([window](const AudioOutputRecorderFailure& failure) {
        auto* box = new QMessageBox(window);
        box->setIcon(QMessageBox::Warning);
        box->setText("The recording could not start");
        box->setInformativeText(QString::fromStdString(failure.what()));
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

}  // namespace tl
