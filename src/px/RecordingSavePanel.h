#pragma once
// The save panel that asks where a recording of the program's output goes: "Select Folder for
// Recording" over a window, starting in the Desktop folder (else home) with a proposed name.
// Both recorders of the output ask through it. Main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace px {

// Opens the panel window-modal over `parent` and returns at once; `done` gets the chosen file, or
// nothing when the person cancels.
void showRecordingSavePanel(QWidget* parent, const std::string& proposedName,
                            std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace px
