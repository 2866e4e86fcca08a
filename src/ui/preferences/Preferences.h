#pragma once
// The settings view, presented as a sheet on the Library list. The full settings panes are not in
// this build yet: the view says so and names the settings Tonalith keeps so far, with where each
// is changed today, and the state of the downloadable local model. Main thread only.
#include <QDialog>

namespace tl {

class Preferences : public QDialog {
public:
    explicit Preferences(QWidget* parent = nullptr);
    // A new settings view as a window-modal sheet on `parent`, deleted when closed.
    static Preferences* presentAsSheet(QWidget& parent);
};

}  // namespace tl
