#pragma once
// Where the Recordings item on the dock rail sends a person: the Recordings folder in the Library's
// folder browser, or the Help entry that explains it. Main thread only.
#include <optional>
#include <string>

#include "ui/shell/OpenHelp.h"

namespace tl {

class HelpStore;

// Shows the Library room in the main window and, when the Library view and its folder browser
// exist, sets the browser to the Recordings folder; otherwise it only shows the Library.
void revealRecordingsInLibrary();

// Opens Help at "app.recordings" when the help corpus has that entry, otherwise at the start of Help.
void openRecordingsHelp();
void openRecordingsHelp(const HelpStore& store, const HelpWindowOpener& openWindow);

}  // namespace tl
