#pragma once
// A window's frame kept across runs under an autosave name: the saved frame is restored when the
// name is set, and the frame is saved again whenever the window is moved, resized or hidden. The
// frames live in the defaults under "WindowFrame " + the name, as [x, y, width, height]. Main thread.
#include <QSize>
#include <string>

class QWidget;

namespace tl {

// Sets the window's minimum size, restores the frame saved under `autosaveName` (if any) and
// grows the window to the minimum when it is smaller.
// Keeps the window's frame updated from then on (once per window and name).
void restoreWindowFrame(QWidget* window, const std::string& autosaveName, QSize minimumContentSize);

// Gives the window this size, centred on the primary screen's free area.
void centerWindowOnScreen(QWidget* window, QSize contentSize);

// Saves the window's frame under `autosaveName` now (for a window about to close).
void saveWindowFrame(const QWidget* window, const std::string& autosaveName);

}  // namespace tl
