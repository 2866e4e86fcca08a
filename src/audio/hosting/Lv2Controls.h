#pragma once
// What an installed LV2 plug-in declares about itself beyond its audio: its control inputs (range,
// default, properties, named values), its factory presets and the X11 window it may bring. Read
// from the plug-in's data through lilv, never by loading its library. Any thread (takes the
// world's lock).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tl {

struct Lv2ScalePoint {
    float value = 0;
    std::string label;
};

// One control input port. lilv leaves out what the plug-in does not state: a missing minimum is
// 0, a missing maximum 1 (or the minimum when that is above 1), a missing default the minimum.
struct Lv2ControlPort {
    uint32_t index = 0;          // the port index: the parameter's address
    std::string symbol;
    std::string name;            // the port's name, or its symbol
    float minimum = 0;
    float maximum = 1;
    float defaultValue = 0;
    bool toggled = false;        // an on/off switch: 0 off, anything else on
    bool integer = false;        // whole numbers only
    bool enumeration = false;    // only the scale points are meaningful
    bool logarithmic = false;
    std::string unitSymbol;      // "dB", "Hz", "ms"…; "" when none is stated
    std::vector<Lv2ScalePoint> scalePoints;   // by value
};

// A factory preset: a named set of control values the plug-in's bundle ships.
struct Lv2Preset {
    std::string uri;
    std::string label;
};

// The plug-in's window for X11 (ui:X11UI), as the bundle describes it.
struct Lv2X11Ui {
    std::string uri;
    std::string binaryPath;
    std::string bundlePath;                     // with a trailing slash, as LV2 UIs expect it
    std::vector<std::string> requiredFeatures;
};

namespace lv2 {

// The control inputs by port index; empty when the plug-in is not installed.
std::vector<Lv2ControlPort> controlInputs(const std::string& uri);

// The plug-in's factory presets in lilv's order; empty when it has none or is not installed.
std::vector<Lv2Preset> factoryPresets(const std::string& uri);

// The values of a preset by port symbol; empty when the preset is unknown.
std::map<std::string, float> presetValues(const std::string& presetUri);

// The plug-in's X11 window; nothing when it has none or is not installed.
std::optional<Lv2X11Ui> x11Ui(const std::string& uri);

}  // namespace lv2
}  // namespace tl
