#pragma once
// The dock's tool texts name their keys with Mac glyphs (⌘1, ⌥-click, ⌃Tab); on Linux the same
// keys are Ctrl and Alt. Every tip and help line the dock shows from those texts passes through
// here, so the key names change in one place and every other word stays as written. Any thread.
#include <QString>

namespace tl {

// The text with its key glyphs written as a Linux user presses the keys: "⌘1" → "Ctrl+1",
// "⌥-click" → "Alt-click", "⌃Tab" → "Ctrl+Tab", and the assistant pane's "⌘⇧L" → "Ctrl+Alt+L",
// the key its menu item has here.
QString linuxKeyNames(QString text);

}  // namespace tl
