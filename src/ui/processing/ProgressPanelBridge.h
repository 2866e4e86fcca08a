#pragma once
// Puts the program's shared progress panel behind the file-processing runs (whole-file operations
// and offline effects), so they show their file-by-file progress and Cancel. Installed once at
// start-up on the main thread.
namespace tl {

void installProcessProgressPanel();

}  // namespace tl
