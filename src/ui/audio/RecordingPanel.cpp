#include "ui/audio/RecordingPanel.h"

#include <QMainWindow>
#include <QPointer>

#include "audio/routing/AudioOutputRecorder.h"
#include "px/RecordingSavePanel.h"
#include "ui/widgets/AlertView.h"

namespace tl {

void installRecordingPanels(QMainWindow& mainWindow) {
    QPointer<QMainWindow> window(&mainWindow);
    AudioOutputRecorder::setDefaultSavePanel(
        [window](const std::string& proposedName, std::function<void(std::optional<std::filesystem::path>)> done) {
            if (!window) return;  // no window to ask over: no take (the recorder logs nothing started)
            px::showRecordingSavePanel(window, proposedName, std::move(done));
        });
    AudioOutputRecorder::setDefaultFailureReporter([window](const AudioOutputRecorderFailure& failure) {
        AlertView::showSheetWithTitle("The recording could not start", QString::fromStdString(failure.what()), "OK",
                                      std::nullopt, std::nullopt, window);
    });
}

}  // namespace tl
