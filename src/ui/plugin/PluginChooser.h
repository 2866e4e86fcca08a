#pragma once
// The Plug-ins window: the installed LV2 plug-ins by name, each opened in its plug-in window as
// an insert of its own. The values set in a window are kept for the session, so opening the same
// plug-in again shows them. The list is read on a worker and filled in when it arrives. Reached
// from the View menu. Main thread.
#include <QDialog>
#include <vector>

#include "audio/hosting/Lv2World.h"

class QListWidget;

namespace tl {

class PluginChooser : public QDialog {
public:
    // Shows the one chooser, making it on first use.
    static void show();

    explicit PluginChooser(QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    // Opens the plug-in of the selected row; nothing when no row is selected.
    void openSelected();

private:
    void fill(const std::vector<Lv2PluginInfo>& plugins);

    QListWidget* list_;
};

}  // namespace tl
