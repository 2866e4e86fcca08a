#pragma once
// How the generic plug-in panel turns a control input into a control: a switch for an on/off
// port, a row of segments for a short list of named values, a knob for everything else (stepped
// for whole numbers, logarithmic where the port says so). Plain functions, no display; any thread.
#include <optional>
#include <string>

#include "audio/hosting/Lv2Controls.h"

namespace tl {

enum class PluginControlKind { knob, toggle, choice };

struct PluginControlShape {
    PluginControlKind kind = PluginControlKind::knob;
    double lo = 0;
    double hi = 1;
    std::optional<double> step;   // knobs of whole-number ports move by 1
    bool logScale = false;        // only for a range that lies above zero
};

// Named values shown side by side as segments; more, or longer names, become a knob that snaps
// to them and shows the name under it.
inline constexpr size_t kMaxChoiceSegments = 5;
inline constexpr size_t kMaxChoiceLabel = 12;   // characters

PluginControlShape pluginControlShape(const Lv2ControlPort& port);

// A value the port can hold: within its range, a whole number for an integer port, the nearest
// named value for an enumeration, the maximum for a switch above zero and the minimum otherwise.
float snappedPortValue(const Lv2ControlPort& port, float value);

// The text under a control: the named value's label when the value is one, else the number (no
// more digits than a person reads at a glance, without the locale) and the unit.
std::string portValueText(const Lv2ControlPort& port, float value);

}  // namespace tl
