#pragma once
// Starts the interface: the application object, the delegate's launch steps and the main window.
#include "app/ProcessMode.h"

namespace tl {

int runApplication(int argc, char** argv, const ProcessMode& mode);

// Names the application object after the program and gives it this build's version text (what
// About shows). Needs the application object; main thread.
void applyApplicationIdentity();

}  // namespace tl
