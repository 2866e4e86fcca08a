#pragma once
// The Output Device and Input Device menus: the devices present when the menu opens, the stored
// choice ticked, and "System Default" for following the system's own device. Choosing an output
// moves every engine (AudioOutputDevice::chooseOutputDevice); choosing an input stores its name
// (AudioInputDevice::setName). Main thread only.
#include <string>

class QMenu;
class QWidget;

namespace tl {

// The actions the device items name for the main menu's action registry; each item's data is its
// device (an output's UID, an input's name), empty for "System Default".
inline constexpr const char* chooseOutputDeviceAction = "chooseOutputDevice:";
inline constexpr const char* chooseInputDeviceAction = "chooseInputDevice:";

// The stored choices the items are checked by (empty: the system default).
std::string chosenOutputDevice();
std::string chosenInputDevice();

QMenu* makeOutputDeviceMenu(QWidget* parent);
QMenu* makeInputDeviceMenu(QWidget* parent);

// Adds both menus to `menu`, in a group of their own before its last separator (the one above
// Quit in the application menu), or at its end when it has none.
void installAudioDeviceMenus(QMenu* menu);

}  // namespace tl
