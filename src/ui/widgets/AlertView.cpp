#include "ui/widgets/AlertView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include "platform/Queue.h"
#include "ui/hive/HiveFonts.h"

namespace tl {

namespace {

constexpr const char* kResponseProperty = "alertResponse";

// The answer of a finished alert: the code its button was given, else its place among the buttons.
int responseOf(const QMessageBox& alert) {
    QAbstractButton* clicked = alert.clickedButton();
    if (!clicked) return AlertView::abortResponse;
    const QVariant given = clicked->property(kResponseProperty);
    if (given.isValid()) return given.toInt();
    const int index = static_cast<int>(alert.buttons().indexOf(clicked));
    return index < 0 ? AlertView::abortResponse : AlertView::firstButtonReturn + index;
}

// A tool handler or a serial queue's work: the main thread may be waiting for this thread, so it
// must never wait for the main thread to finish an alert.
bool mustNotWait() {
    if (isMainThread()) return false;
    return Queue::isAnyQueueWorker() || currentTaskContext().author.rfind("agent:", 0) == 0;
}

QWidget* sheetWindow(QWidget* window) { return window ? window->window() : AlertView::mainWindow(); }

// Puts the alert up without anybody waiting for it: a sheet on the window, or application-modal
// when there is none. It deletes itself when answered. Main thread.
void openAlert(std::unique_ptr<QMessageBox> built, QWidget* window, AlertView::Completion completion) {
    QMessageBox* alert = built.release();
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        alert->setParent(window, alert->windowFlags());
        alert->setWindowModality(Qt::WindowModal);
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
    }
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, completion = std::move(completion)](int) {
        if (completion) completion(responseOf(*alert));
    });
    alert->open();
}

// Runs a blocking form on the main thread: inline there, waited for from threads that may wait,
// and put up unwaited (answering `unanswered`) from threads that may not.
template <class Work>
int onMainForAnswer(Work work, std::function<void()> unwaited) {
    if (isMainThread()) return work();
    if (mustNotWait()) {
        onMain(std::move(unwaited));
        return AlertView::abortResponse;
    }
    return syncOnMainResult(std::move(work));
}

std::vector<std::optional<QString>> okCancel(bool showCancelButton) {
    std::vector<std::optional<QString>> buttons{QStringLiteral("OK")};
    if (showCancelButton) buttons.emplace_back(QStringLiteral("Cancel"));
    return buttons;
}

}  // namespace

std::unique_ptr<QMessageBox> AlertView::makeAlert(const QString& title, const QString& message,
                                                  const std::vector<std::optional<QString>>& buttons, AlertStyle style) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setInformativeText(message);
    alert->setFont(hiveNSFont(12, QFont::Normal));
    // The headline is bold, the message regular.
    if (auto* headline = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) headline->setFont(hiveNSFont(13, QFont::Bold));
    int response = firstButtonReturn;
    for (const auto& title : buttons) {
        if (!title) continue;
        // One role for all keeps the buttons in the order given.
        QPushButton* button = alert->addButton(*title, QMessageBox::ActionRole);
        button->setProperty(kResponseProperty, response++);
        if (response == secondButtonReturn) alert->setDefaultButton(button);
        if (*title == QStringLiteral("Cancel")) alert->setEscapeButton(button);
    }
    return alert;
}

QCheckBox* AlertView::showSuppressionButton(QMessageBox& alert, const QString& title) {
    auto* box = new QCheckBox(title, &alert);
    alert.setCheckBox(box);
    return box;
}

QMessageBox* AlertView::beginSheet(std::unique_ptr<QMessageBox> alert, QWidget* window, Completion completionHandler) {
    QMessageBox* shown = alert.get();
    openAlert(std::move(alert), sheetWindow(window), std::move(completionHandler));
    return shown;
}

QWidget* AlertView::mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible()) return window;
    return QApplication::activeWindow();
}

bool AlertView::showWithMessage(const QString& message, bool showCancelButton) {
    return showWithTitle(QStringLiteral("Tonalith"), message, showCancelButton);
}

bool AlertView::showWithTitle(const QString& title, const QString& message, bool showCancelButton) {
    const int response = onMainForAnswer(
        [&] {
            auto alert = makeAlert(title, message, okCancel(showCancelButton));
            alert->setWindowModality(Qt::ApplicationModal);
            alert->exec();
            return responseOf(*alert);
        },
        [title, message, showCancelButton] { openAlert(makeAlert(title, message, okCancel(showCancelButton)), nullptr, {}); });
    return response == firstButtonReturn;
}

void AlertView::showSheetWithTitle(const QString& title, const QString& message, const QString& primaryButton,
                                   const std::optional<QString>& secondButton, const std::optional<QString>& thirdButton,
                                   QWidget* window, Completion completionHandler) {
    QPointer<QWidget> target(window);
    auto work = [=, completion = std::move(completionHandler)]() mutable {
        auto alert = makeAlert(title, message, {primaryButton, secondButton, thirdButton});
        QWidget* sheet = target ? target->window() : (window ? nullptr : mainWindow());
        if (!sheet) {
            alert->setWindowModality(Qt::ApplicationModal);
            alert->exec();
            if (completion) completion(responseOf(*alert));
            return;
        }
        openAlert(std::move(alert), sheet, std::move(completion));
    };
    if (isMainThread()) work();
    else onMain(std::move(work));
}

int AlertView::showModalSheetWithTitle(const QString& title, const QString& message, const QString& primaryButton,
                                       const std::optional<QString>& secondButton,
                                       const std::optional<QString>& thirdButton, QWidget* window) {
    return showModalSheetWithTitle(title, message, primaryButton, secondButton, thirdButton, std::nullopt, window);
}

int AlertView::showModalSheetWithTitle(const QString& title, const QString& message, const QString& primaryButton,
                                       const std::optional<QString>& secondButton,
                                       const std::optional<QString>& thirdButton,
                                       const std::optional<QString>& forthButton, QWidget* window) {
    const std::vector<std::optional<QString>> buttons{primaryButton, secondButton, thirdButton, forthButton};
    QPointer<QWidget> target(window);
    return onMainForAnswer(
        [&] {
            auto alert = makeAlert(title, message, buttons);
            return runAlertAsSheet(*alert, target);
        },
        [=] { openAlert(makeAlert(title, message, buttons), sheetWindow(target), {}); });
}

int runAlertAsSheet(QMessageBox& alert, QWidget* window) {
    QWidget* sheet = sheetWindow(window);
    if (!sheet) {
        const Qt::WindowModality modality = alert.windowModality();
        alert.setWindowModality(Qt::ApplicationModal);
        alert.exec();
        alert.setWindowModality(modality);
        return responseOf(alert);
    }
    // Modal to the window through its native window only: as the window's child the alert, which
    // the caller owns, would go down with a window closed while the sheet is up.
    const Qt::WindowModality modality = alert.windowModality();
    alert.setWindowModality(Qt::WindowModal);
    alert.winId();
    if (QWindow* handle = alert.windowHandle()) handle->setTransientParent(sheet->windowHandle());

    int result = AlertView::abortResponse;
    QEventLoop loop;
    const QMetaObject::Connection answered = QObject::connect(&alert, &QMessageBox::finished, &loop, [&](int) {
        result = responseOf(alert);
        loop.exit(result);
    });
    // A window that goes away takes the sheet's loop with it: no answer.
    const QMetaObject::Connection gone = QObject::connect(sheet, &QObject::destroyed, &loop, [&] { loop.exit(AlertView::abortResponse); });
    alert.open();
    loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(answered);
    QObject::disconnect(gone);
    if (alert.isVisible()) alert.hide();

    alert.setWindowModality(modality);
    return result;
}

}  // namespace tl
