#include "ui/audio/RecordingPanel.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "audio/routing/AudioOutputRecorder.h"
#include "px/RecordingSavePanel.h"

namespace tl {

void installRecordingPanels(QMainWindow& mainWindow) {
    QPointer<QMainWindow> window(&mainWindow);
    AudioOutputRecorder::setDefaultSavePanel(
        [window](const std::string& proposedName, std::function<void(std::optional<std::filesystem::path>)> done) {
            if (!window) return;  // no window to ask over: no take (the recorder logs nothing started)
            px::showRecordingSavePanel(window, proposedName, std::move(done));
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
