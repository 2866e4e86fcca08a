#pragma once
// The File menu's "Mount Network Volume…" item and the prompt behind it: asks for a share
// address, mounts it through the network volume manager and tells the person when it fails.
// Main thread only.
#include "foundation/NetworkVolumeManager.h"

class QMenu;
class QWidget;

namespace tl {

// The item's action in the main menu's action registry.
inline constexpr const char* mountNetworkVolumeAction = "mountNetworkVolume:";

// Appends "Mount Network Volume…" to the File menu; a menu that already has it is left alone,
// and a missing menu is no error.
void installNetworkVolumeMenuItem(QMenu* fileMenu);

// Shows the prompt; when the person chooses "Mount", mounts what they typed with `manager`.
// A failure is shown to them before `completion` runs; a cancelled prompt calls nothing.
void promptAndMount(NetworkVolumeManager& manager, QWidget* parent, MountCompletion completion);

}  // namespace tl
