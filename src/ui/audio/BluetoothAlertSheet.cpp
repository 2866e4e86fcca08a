#include "ui/audio/BluetoothAlertSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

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
    auto* box = new QMessageBox(window);
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(message));
    box->setInformativeText(QString::fromStdString(informative));
    QPushButton* ok = box->addButton(BluetoothOutputAlert::okTitle, QMessageBox::AcceptRole);
    QPushButton* settings = box->addButton(QString::fromUtf8(BluetoothOutputAlert::settingsTitle), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    auto* suppress = new QCheckBox(BluetoothOutputAlert::suppressionTitle, box);
    box->setCheckBox(suppress);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = box;
    alertWindow_ = window;
    okButton_ = ok;
    settingsButton_ = settings;
    QObject::connect(box, &QMessageBox::finished, box, [box, settings, suppress, ended = std::move(ended)](int) {
        const int response = box->clickedButton() == settings ? BluetoothOutputAlert::settingsResponse
                                                                : BluetoothOutputAlert::okResponse;
        ended(response, suppress->isChecked());
    });
    box->open();
}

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
