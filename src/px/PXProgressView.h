#pragma once
// The framework's one shared modal progress panel with a message, a bar and a cancel button.
// While it shows, it is the only window that takes events and the caller pumps it with
// updateProgressBarMessage or breathe. Its frame is kept between sessions. Main thread only.
#include <QString>
#include <optional>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace px {

class PXProgressView {
public:
    static PXProgressView& sharedProgressBar();

    // Starts a session unless one runs (then nothing changes). A maximum of 1 or less gives an
    // indeterminate bar.
    void showProgressBarMessage(const std::optional<QString>& message, double maxSize, bool showCancelButton);
    // Only while a session runs: a given message replaces the text; the value is set.
    void updateProgressBarMessage(const std::optional<QString>& message, double value);
    // Ends the session and keeps the panel's frame under "ProgressPanelLocation".
    void closeProgressBar();
    bool shouldCancel() const { return cancelState_; }
    // One pass of pending events while a session runs.
    void breathe();
    // What the panel's cancel button does.
    void cancelButton();
    bool isShowing() const { return isShowing_; }
    void setIsShowing(bool showing) { isShowing_ = showing; }

    bool inModalSession() const { return inModalSession_; }
    bool isIndeterminate() const;
    QString message() const;
    double maximum() const;
    double value() const;
    bool cancelButtonVisible() const;

private:
    PXProgressView() = default;
    void setup();
    void startModalLoop();

    QDialog* panel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* barText_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool isShowing_ = false;
    bool isIndeterminate_ = false;
    bool cancelState_ = false;
    bool inModalSession_ = false;
    double maximum_ = 0;
    double value_ = 0;
};

}  // namespace px
