#pragma once
// The output recorder's dialogs: the save panel ("Select Folder for Recording") shown as a sheet
// over the main window, starting on the Desktop with the proposed file name, and the notice of a
// take that could not begin. Installed once at launch for every recorder. Main thread only.
class QMainWindow;

namespace tl {

void installRecordingPanels(QMainWindow& window);

}  // namespace tl
