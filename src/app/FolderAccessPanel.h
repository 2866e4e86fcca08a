#pragma once
// The folder panel through which the user grants access to a folder again: a Qt file dialog for
// folders only, with the prompt and message the folder-access code asks for. Installed once at
// start-up as that code's folder chooser; runs on the main thread.
#include "foundation/SandboxFileAccess.h"

class QFileDialog;
class QWidget;

namespace tl {

class FolderAccessPanel {
public:
    // Makes this panel the folder chooser of SandboxFileAccess.
    static void install();

    // The dialog for one request, set up but not shown; the caller owns it.
    static QFileDialog* makeDialog(const FolderPanelRequest& request, QWidget* parent);

    // Shows the panel: as a window-modal sheet when the request names a window (the completion runs
    // when it closes), otherwise modally (the completion runs before this returns).
    static void run(const FolderPanelRequest& request, FolderPanelCompletion completion);
};

}  // namespace tl
