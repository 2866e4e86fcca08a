#include "ui/shell/KeyNames.h"

namespace tl {

QString linuxKeyNames(QString text) {
    // Whole chords first, so their glyphs are not taken one at a time: the assistant pane's menu
    // item is Ctrl+Alt+L here, not the Ctrl+Shift+L a glyph-by-glyph reading would give.
    static const std::pair<const char*, const char*> names[] = {
        {"⌘⇧L", "Ctrl+Alt+L"},
        {"⌥-click", "Alt-click"},
        {"⌘", "Ctrl+"},
        {"⌃", "Ctrl+"},
        {"⌥", "Alt+"},
        {"⇧", "Shift+"},
    };
    for (const auto& [glyphs, keys] : names) text.replace(QString::fromUtf8(glyphs), QString::fromUtf8(keys));
    return text;
}

}  // namespace tl
