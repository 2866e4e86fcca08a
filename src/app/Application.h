#pragma once
// Starts the interface: the application object, the delegate's launch steps and the main window.
#include "app/ProcessMode.h"

namespace tl {

int runApplication(int argc, char** argv, const ProcessMode& mode);

}  // namespace tl
