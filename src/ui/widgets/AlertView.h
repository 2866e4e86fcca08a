#pragma once
// The one alert facility of the interface: standard alerts, application-modal or as a sheet on a
// window, that report which button the person chose. Every alert is built the same way (the title
// as the bold headline, the message as the informative text, informational style, the buttons in
// the order given) and answers 1000 for its first button, 1001 for the second and so on; a sheet
// loop that ends without an answer gives -1001.
//
// Any thread may ask; the alert is always built and run on the main thread. From another thread
// the sheet form is posted and returns at once. The show and modal-sheet forms wait for the
// person, except on a thread the main thread may itself be waiting for (a tool handler, the worker
// of a serial queue): there they put the alert up without waiting and answer -1001 (show: false)
// at once, so a person who is slow to answer can never leave both threads waiting on each other.
//
// Callers with more to say (a warning, a check box that switches the alert off, a window title)
// build the alert with makeAlert, add to it, and run it with runAlertAsSheet or beginSheet. The
// alerts are message boxes, so their header comes with this one.
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QWidget;

namespace tl {

// What makeAlert builds: callers hold and adjust alerts by this name.
using Alert = QMessageBox;

// Informational for news and questions; warning for a failure or a risk the person should know of.
enum class AlertStyle { informational, warning };

class AlertView {
public:
    static constexpr int firstButtonReturn = 1000;
    static constexpr int secondButtonReturn = 1001;
    static constexpr int thirdButtonReturn = 1002;
    static constexpr int fourthButtonReturn = 1003;
    static constexpr int abortResponse = -1001;

    using Completion = std::function<void(int response)>;

    AlertView() = delete;

    // Titled "Tonalith"; "OK" and, when asked, "Cancel". True exactly when "OK" was chosen.
    static bool showWithMessage(const QString& message, bool showCancelButton);
    static bool showWithTitle(const QString& title, const QString& message, bool showCancelButton);

    // A sheet on the window (else the main window); returns at once, the completion runs on the
    // main thread with the answer. Without any window the alert runs application-modally and the
    // completion is called before this returns.
    static void showSheetWithTitle(const QString& title, const QString& message, const QString& primaryButton,
                                   const std::optional<QString>& secondButton = std::nullopt,
                                   const std::optional<QString>& thirdButton = std::nullopt,
                                   QWidget* window = nullptr, Completion completionHandler = {});

    // A sheet that waits for the answer (see runAlertAsSheet).
    static int showModalSheetWithTitle(const QString& title, const QString& message, const QString& primaryButton,
                                       const std::optional<QString>& secondButton,
                                       const std::optional<QString>& thirdButton, QWidget* window);
    static int showModalSheetWithTitle(const QString& title, const QString& message, const QString& primaryButton,
                                       const std::optional<QString>& secondButton,
                                       const std::optional<QString>& thirdButton,
                                       const std::optional<QString>& forthButton, QWidget* window);

    // The alert every method shows, informational there; callers building their own may ask for a
    // warning. Absent titles are left out, so the answers count the buttons actually added. A
    // button titled "Cancel" also answers the Escape key, as does a lone button. Main thread.
    static std::unique_ptr<QMessageBox> makeAlert(const QString& title, const QString& message,
                                                  const std::vector<std::optional<QString>>& buttons,
                                                  AlertStyle style = AlertStyle::informational);

    // Adds the unchecked check box below the message with which the person switches the alert off
    // ("Do not show again" and the like); read it when the alert is answered.
    static QCheckBox* showSuppressionButton(QMessageBox& alert, const QString& title);

    // Puts an alert built with makeAlert up as a sheet on the window (else the main window;
    // without either, application-modally) and returns at once. The completion runs with the
    // answer when the alert is answered; the alert then deletes itself. Main thread.
    static QMessageBox* beginSheet(std::unique_ptr<QMessageBox> alert, QWidget* window, Completion completionHandler = {});

    // The window a sheet goes on when none is given: the visible main window, else the active one.
    static QWidget* mainWindow();
};

// Runs an alert already built as a sheet on the window (else the main window; without either,
// application-modally) and waits for the answer: 1000 plus the index of the button chosen, or
// -1001 when the alert went away without one. Main thread.
int runAlertAsSheet(QMessageBox& alert, QWidget* window);

}  // namespace tl
