#include "ui/audio/BluetoothAlertSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>

#include "ui/audio/AudioDeviceMenus.h"

namespace tl {

BluetoothAlertSheet::BluetoothAlertSheet(QMainWindow* window) : window_(window) {}

QWidget* BluetoothAlertSheet::carrier() const {
    if (window_) return window_;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

BluetoothAlertPresenter::WindowState BluetoothAlertSheet::windowState() {
    QWidget* window = carrier();
    if (!window) return WindowState::none;
    if (!window->isVisible() || window->isMinimized()) return WindowState::busy;
    // Another sheet (a window-modal dialog) on the window, or an application-modal one anywhere.
    if (QApplication::activeModalWidget()) return WindowState::busy;
    for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return WindowState::busy;
    return WindowState::free;
}

void BluetoothAlertSheet::present(const std::string& message, const std::string& informative,
                                  std::function<void(int, bool)> ended) {
    QWidget* window = carrier();
    if (!window) return;
    auto built = AlertView::makeAlert(QString::fromStdString(message), QString::fromStdString(informative),
                                      {QString::fromUtf8(BluetoothOutputAlert::okTitle),
                                       QString::fromUtf8(BluetoothOutputAlert::settingsTitle)},
                                      AlertStyle::warning);
    QCheckBox* suppress = AlertView::showSuppressionButton(*built, QString::fromUtf8(BluetoothOutputAlert::suppressionTitle));
    const QList<QAbstractButton*> buttons = built->buttons();
    okButton_ = buttons.value(0);
    settingsButton_ = buttons.value(1);
    alertWindow_ = window;
    // The check box belongs to the alert, which is deleted only after the completion has run.
    alert_ = AlertView::beginSheet(std::move(built), window, [suppress, ended = std::move(ended)](int response) {
        ended(response == AlertView::secondButtonReturn ? BluetoothOutputAlert::settingsResponse
                                                        : BluetoothOutputAlert::okResponse,
              suppress->isChecked());
    });
}

Alert* BluetoothAlertSheet::alert() const { return alert_; }

bool BluetoothAlertSheet::isAlertUp() { return alert_ && alert_->isVisible(); }

void BluetoothAlertSheet::dismiss(int response) {
    if (!alert_ || !alertWindow_) return;
    QAbstractButton* button = response == BluetoothOutputAlert::settingsResponse ? settingsButton_ : okButton_;
    if (button) button->click();
}

void BluetoothAlertSheet::openAudioSettings() {
    if (opener_) {
        opener_();
        return;
    }
    QWidget* window = carrier();
    if (!window) return;
    QMenu* menu = makeOutputDeviceMenu(window);
    // Gone once it closes; a chosen item's action has run by the time the deletion comes round.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(window->mapToGlobal(window->rect().center()));
}

void startBluetoothOutputAlert(QMainWindow& window) {
    BluetoothOutputAlert::setPresenter(std::make_shared<BluetoothAlertSheet>(&window));
    BluetoothOutputAlert::installBluetoothWatch();
}

}  // namespace tl
