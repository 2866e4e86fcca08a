#pragma once
// The Bluetooth output alert drawn as a sheet (a window-modal warning alert) on the main window,
// with "OK", "Audio Settings…" and the box that switches the alert off. Installed at launch as
// the alert's presenter; the decisions stay with BluetoothOutputAlert. Main thread only.
#include <QPointer>
#include <functional>

#include "audio/routing/BluetoothOutputAlert.h"
#include "ui/widgets/AlertView.h"

class QAbstractButton;
class QMainWindow;
class QWidget;

namespace tl {

class BluetoothAlertSheet final : public BluetoothAlertPresenter {
public:
    // `window` carries the sheet; without one (or once it is gone) the first visible main window.
    explicit BluetoothAlertSheet(QMainWindow* window);

    WindowState windowState() override;
    void present(const std::string& message, const std::string& informative,
                 std::function<void(int response, bool suppress)> ended) override;
    bool isAlertUp() override;
    void dismiss(int response) override;
    void openAudioSettings() override;

    // What "Audio Settings…" opens; until the settings window takes it over, the Output Device
    // menu pops up over the window.
    void setAudioSettingsOpener(std::function<void()> opener) { opener_ = std::move(opener); }

    // The alert while it is up.
    Alert* alert() const;

private:
    QWidget* carrier() const;

    QPointer<QMainWindow> window_;
    QPointer<Alert> alert_;
    QPointer<QWidget> alertWindow_;
    QPointer<QAbstractButton> okButton_;
    QPointer<QAbstractButton> settingsButton_;
    std::function<void()> opener_;
};

// Installs the sheet over `window` as the alert's presenter and starts the watch.
void startBluetoothOutputAlert(QMainWindow& window);

}  // namespace tl
