#pragma once
// The Output Device and Input Device menus: the devices present when the menu opens, the stored
// choice ticked, and "System Default" for following the system's own device. Choosing an output
// moves every engine (AudioOutputDevice::chooseOutputDevice); choosing an input stores its name
// (AudioInputDevice::setName). Main thread only.
class QMenu;
class QWidget;

namespace tl {

QMenu* makeOutputDeviceMenu(QWidget* parent);
QMenu* makeInputDeviceMenu(QWidget* parent);

// Adds both menus to `menu`, in a group of their own before its last separator (the one above
// Quit in the application menu), or at its end when it has none.
void installAudioDeviceMenus(QMenu* menu);

}  // namespace tl
