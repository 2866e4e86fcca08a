#pragma once
// The settings view, presented as a sheet on the Library list, in tabs. "general" names the
// settings Tonalith keeps so far, with where each is changed today, and the state of the
// downloadable local model (its own panes are not in this build yet); "appearance" holds the Hive
// appearance pane. Main thread only.
#include <QDialog>
#include <QString>

class QTabWidget;

namespace tl {

class Preferences : public QDialog {
public:
    // Opens on the tab with this identifier; on "general" when none has it.
    explicit Preferences(QWidget* parent = nullptr, const QString& tab = "general");
    // A new settings view as a window-modal sheet on `parent`, deleted when closed.
    static Preferences* presentAsSheet(QWidget& parent, const QString& tab = "general");

    // The identifier of the tab shown.
    QString currentTab() const;

private:
    QTabWidget* tabs_;
};

}  // namespace tl
