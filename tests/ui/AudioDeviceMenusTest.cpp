// The audio device menus, the Bluetooth alert's sheet and the recorder's dialogs over a device
// system of the test's own, under Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "audio/AudioEngine.h"
#include "audio/DeviceTestSupport.h"
#include "audio/devices/DeviceOutputHub.h"
#include "audio/routing/AudioInputDevice.h"
#include "audio/routing/AudioOutputDevice.h"
#include "audio/routing/AudioOutputRecorder.h"
#include "audio/routing/BluetoothOutputAlert.h"
#include "platform/Defaults.h"
#include "platform/Queue.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/audio/AudioDeviceMenus.h"
#include "ui/audio/BluetoothAlertSheet.h"
#include "ui/audio/RecordingPanel.h"

using namespace std::chrono_literals;

namespace tl {
namespace {

DeviceDescription device(const std::string& uid, const std::string& name, uint32_t outputs, uint32_t inputs) {
    DeviceDescription d = test::fakeDevice(uid, 48000, outputs, inputs);
    d.name = name;
    return d;
}

struct Devices {
    std::shared_ptr<test::FakeBackend::State> state = std::make_shared<test::FakeBackend::State>();
    std::unique_ptr<DeviceOutputHub> hub;

    Devices() {
        test::application();
        state->devices = {device("ALSA:Card", "Built-in Audio", 2, 2), device("USB:Box", "Audio Box", 2, 0),
                          device("ALSA:Mic", "Desk Mic", 0, 1), device("USB:Mic", "Desk Mic", 0, 2)};
        state->defaultOutput = "ALSA:Card";
        hub = std::make_unique<DeviceOutputHub>(std::make_unique<test::FakeBackend>(state), 256);
        AudioOutputDevice::setHubForTesting(hub.get());
    }
    ~Devices() { AudioOutputDevice::setHubForTesting(nullptr); }
};

QMenu* opened(QMenu* menu) {
    emit menu->aboutToShow();
    return menu;
}

QAction* item(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

TEST(AudioDeviceMenus, ListTheDevicesTickTheChoiceAndChooseOnTrigger) {
    Devices d;
    QWidget parent;
    QMenu* output = opened(makeOutputDeviceMenu(&parent));
    EXPECT_EQ(test::menuTitles(output),
              (QStringList{"System Default", "-", "Built-in Audio", "Audio Box", "No Output (silent)"}));
    EXPECT_TRUE(item(output, "System Default")->isChecked());

    item(output, "Audio Box")->trigger();
    EXPECT_EQ(Defaults::standard().stringValue("OutputDeviceUID"), "USB:Box");
    EXPECT_EQ(d.hub->currentOutputDevice()->uid, "USB:Box");
    opened(output);
    EXPECT_TRUE(item(output, "Audio Box")->isChecked());
    EXPECT_FALSE(item(output, "System Default")->isChecked());

    QMenu* input = opened(makeInputDeviceMenu(&parent));
    EXPECT_EQ(test::menuTitles(input), (QStringList{"System Default", "-", "Built-in Audio", "Desk Mic"}))
        << "inputs are remembered by name, so a name is offered once";
    item(input, "Desk Mic")->trigger();
    EXPECT_EQ(AudioInputDevice::displayName(), "Settings' input: Desk Mic");
    opened(input);
    item(input, "System Default")->trigger();
    EXPECT_EQ(AudioInputDevice::displayName(), "the Mac's default input");
}

TEST(AudioDeviceMenus, AreInstalledAsAGroupAboveQuit) {
    test::application();
    QMenu menu;
    menu.addAction("About Tonalith");
    menu.addSeparator();
    menu.addAction("Quit Tonalith");
    installAudioDeviceMenus(&menu);
    EXPECT_EQ(test::menuTitles(&menu),
              (QStringList{"About Tonalith", "-", "Output Device", "Input Device", "-", "Quit Tonalith"}));
}

QMessageBox* visibleMessageBox(const QString& text) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == text) return box;
    return nullptr;
}

TEST(BluetoothAlertSheet, ShowsTheAlertAsASheetAndStoresTheSwitch) {
    test::ScopedEnv forced("TONALITH_TEST_BLUETOOTH", "1");
    Devices d;
    QMainWindow window;
    auto sheet = std::make_shared<BluetoothAlertSheet>(&window);
    BluetoothOutputAlert::setPresenter(sheet);
    EXPECT_EQ(sheet->windowState(), BluetoothAlertPresenter::WindowState::busy) << "a hidden window";
    window.show();

    // Another sheet on the window holds the alert back.
    auto* other = new QMessageBox(QMessageBox::Information, "Busy", "", QMessageBox::Ok, &window);
    other->setWindowModality(Qt::WindowModal);
    other->open();
    EXPECT_EQ(sheet->windowState(), BluetoothAlertPresenter::WindowState::busy);
    BluetoothOutputAlert::bluetoothAlertProbe("check");
    EXPECT_EQ(BluetoothOutputAlert::bluetoothRetryCount(), 1);
    other->done(0);
    delete other;
    EXPECT_EQ(sheet->windowState(), BluetoothAlertPresenter::WindowState::free);

    const auto probe = BluetoothOutputAlert::bluetoothAlertProbe("check");
    EXPECT_EQ(probe["sheet_up"], true);
    QMessageBox* box = sheet->alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box, visibleMessageBox("You're listening over Bluetooth"));
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->informativeText().startsWith("Built-in Audio is a Bluetooth device."));
    QStringList buttons;
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    EXPECT_TRUE(buttons.contains("OK"));
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Audio Settings\u2026")));
    ASSERT_TRUE(box->checkBox());
    EXPECT_EQ(box->checkBox()->text(), "Don't warn me about Bluetooth again");

    box->checkBox()->setChecked(true);
    const auto dismissed = BluetoothOutputAlert::bluetoothAlertProbe("dismiss");
    EXPECT_EQ(dismissed["sheet_up"], false);
    EXPECT_EQ(dismissed["off"], true);
    BluetoothOutputAlert::setPresenter(nullptr);
}

TEST(RecordingPanels, AskForTheFileOverTheWindowAndReportATakeThatCannotBegin) {
    test::application();
    DeviceOutputHub hub(nullptr, 256);
    auto engine = std::make_shared<AudioEngine>(hub);
    engine->enableManualRenderingMode(AudioFormat::stereo(48000), 512);
    engine->mainMixerNode();
    engine->start();
    AudioOutputRecorder recorder(engine);
    QMainWindow window;
    window.show();
    installRecordingPanels(window);
    test::TempFolder folder;

    recorder.startRecording();
    QFileDialog* dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Select Folder for Recording");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Select Folder for Recording");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->setDirectory(QString::fromStdString((folder.path() / "missing").string()));
    dialog->selectFile(QString::fromStdString((folder.path() / "missing" / "take.caf").string()));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    QApplication::processEvents();

    EXPECT_FALSE(recorder.isRecording());
    QMessageBox* notice = visibleMessageBox("The recording could not start");
    ASSERT_TRUE(notice) << "the person hears that nothing is being recorded";
    EXPECT_TRUE(notice->informativeText().startsWith("could not create the recording file take.caf"))
        << notice->informativeText().toStdString();
    EXPECT_EQ(notice->parentWidget(), &window);
    notice->done(0);
    engine->stop();
}

}  // namespace
}  // namespace tl
