#pragma once
// The program's one application-modal progress panel: a text line, a bar and an optional Cancel
// button, shown by long operations (copying, moving and trashing files, batch processing and
// conversion). An operation calls show, then update for each step (each update runs one pass of
// the panel's events, which is when Cancel is clicked), reads cancelState between steps, and
// finally close. The first operation owns the panel until it closes it; a second show meanwhile
// changes nothing. The panel's frame is kept under "ProgressPanelLocation".
//
// A pass handles only what the panel itself needs: input meant for other windows is dropped and
// work posted to the main queue waits until the pass is over, so nothing that runs during a pass
// can start a second operation or change the list the running operation walks. Main thread only.
#include <QObject>

#include "audio/processing/ProcessProgressPanel.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;

namespace tl {

class ProgressPanel : public QObject, public ProcessProgressPanel {
public:
    // Made on first use; lives for the rest of the process.
    static ProgressPanel& shared();

    // An empty text shows a single blank; a total under 2 gives an animated indeterminate bar.
    void show(const std::string& text, int total, bool showCancel) override;
    // An empty text leaves the line as it is.
    void update(const std::string& text, int value) override;
    void close() override;
    bool cancelState() const override { return cancelState_; }

    // Opens the modal session; called by show.
    void beginModal();
    // The Cancel button's action: sets cancelState and hides the button; the panel stays up.
    void cancelButton();

    bool isIndeterminate() const { return isIndeterminate_; }
    bool inModalSession() const { return inModalSession_; }
    bool isShowing() const { return isShowing_; }

    QWidget* panel() const { return panel_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* barText() const { return barText_; }
    QAbstractButton* cancelButtonView() const { return cancelButton_; }

private:
    ProgressPanel();
    void build();
    void runPass();

    QProgressBar* bar_ = nullptr;
    QLabel* barText_ = nullptr;
    QAbstractButton* cancelButton_ = nullptr;
    QWidget* panel_ = nullptr;
    bool isIndeterminate_ = false;
    bool cancelState_ = false;
    bool inModalSession_ = false;
    bool isShowing_ = false;
    bool inPass_ = false;
};

}  // namespace tl
