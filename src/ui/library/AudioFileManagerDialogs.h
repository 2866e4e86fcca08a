#pragma once
// The file manager's alerts, destination choosers and Option key from Qt: alerts titled
// "Tonalith" over the main window or over the progress panel, a folder chooser for copy and move
// targets and a save dialog for the category export. Installed once at start-up; main thread.
namespace tl {

void installAudioFileManagerDialogs();

}  // namespace tl
