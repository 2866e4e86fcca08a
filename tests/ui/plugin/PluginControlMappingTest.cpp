// How the generic plug-in panel maps a control input to a control, snaps values to what the port
// can hold and writes the value under it.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/plugin/PluginControlMapping.h"

namespace tl {
namespace {

Lv2ControlPort port(float lo, float hi) {
    Lv2ControlPort p;
    p.minimum = lo;
    p.maximum = hi;
    p.defaultValue = lo;
    return p;
}

Lv2ControlPort withPoints(Lv2ControlPort p, int count, bool enumeration) {
    for (int i = 0; i < count; ++i) p.scalePoints.push_back({static_cast<float>(i), "v" + std::to_string(i)});
    p.enumeration = enumeration;
    return p;
}

TEST(PluginControlMapping, ChoosesTheControlFromThePortProperties) {
    Lv2ControlPort toggle = port(0, 1);
    toggle.toggled = true;
    Lv2ControlPort whole = port(1, 16);
    whole.integer = true;
    Lv2ControlPort frequency = port(20, 20000);
    frequency.logarithmic = true;
    Lv2ControlPort gain = port(0, 2);
    gain.logarithmic = true;   // a log scale cannot reach zero: a plain knob
    Lv2ControlPort routing = withPoints(port(0, 2), 3, true);
    routing.scalePoints[1].label = "L->L, L->R (Left Channel Mono)";

    struct Case {
        const char* name;
        Lv2ControlPort port;
        PluginControlKind kind;
        std::optional<double> step;
        bool logScale;
    };
    const Case cases[] = {
        {"plain range", port(-24, 24), PluginControlKind::knob, std::nullopt, false},
        {"switch", toggle, PluginControlKind::toggle, std::nullopt, false},
        {"whole numbers", whole, PluginControlKind::knob, 1.0, false},
        {"frequency", frequency, PluginControlKind::knob, std::nullopt, true},
        {"log from zero", gain, PluginControlKind::knob, std::nullopt, false},
        {"three named values", withPoints(port(0, 2), 3, true), PluginControlKind::choice, std::nullopt, false},
        {"five named values", withPoints(port(0, 4), 5, true), PluginControlKind::choice, std::nullopt, false},
        {"names too long for segments", routing, PluginControlKind::knob, std::nullopt, false},
        {"too many for segments", withPoints(port(0, 7), 8, true), PluginControlKind::knob, std::nullopt, false},
        {"labels on a range", withPoints(port(0, 2), 3, false), PluginControlKind::knob, std::nullopt, false},
        {"one named value", withPoints(port(0, 2), 1, true), PluginControlKind::knob, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PluginControlShape shape = pluginControlShape(c.port);
        EXPECT_EQ(shape.kind, c.kind);
        EXPECT_EQ(shape.step, c.step);
        EXPECT_EQ(shape.logScale, c.logScale);
        EXPECT_EQ(shape.lo, c.port.minimum);
        EXPECT_EQ(shape.hi, c.port.maximum);
    }
}

TEST(PluginControlMapping, SnapsValuesToWhatThePortHolds) {
    Lv2ControlPort toggle = port(0, 1);
    toggle.toggled = true;
    Lv2ControlPort whole = port(1, 16);
    whole.integer = true;
    Lv2ControlPort modes = withPoints(port(0, 2), 3, true);
    modes.scalePoints[1].value = 0.5f;   // 0, 0.5, 2

    struct Case {
        const char* name;
        const Lv2ControlPort& port;
        float value;
        float expected;
    };
    const Case cases[] = {
        {"above the range", whole, 40, 16},
        {"below the range", whole, -3, 1},
        {"rounded", whole, 4.6f, 5},
        {"switch on", toggle, 0.3f, 1},
        {"switch off at zero", toggle, 0, 0},
        {"nearest named value", modes, 1.1f, 0.5f},
        {"nearest named value above", modes, 1.4f, 2},
        {"not a number gives the default", whole, NAN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(snappedPortValue(c.port, c.value), c.expected);
    }
}

TEST(PluginControlMapping, WritesTheValueALabelOrANumberWithItsUnit) {
    Lv2ControlPort modes = withPoints(port(0, 2), 3, true);
    modes.scalePoints = {{0, "Stop"}, {0.5f, "Slow"}, {1, "Fast"}};
    Lv2ControlPort gain = port(-24, 24);
    gain.unitSymbol = "dB";
    Lv2ControlPort whole = port(1, 16);
    whole.integer = true;
    Lv2ControlPort toggle = port(0, 1);
    toggle.toggled = true;

    struct Case {
        const char* name;
        const Lv2ControlPort& port;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {"named value", modes, 0.5f, "Slow"},
        {"between named values", modes, 0.7f, "0.7"},
        {"small value, two decimals", gain, 1.234f, "1.23 dB"},
        {"tens, one decimal", gain, -12.06f, "-12.1 dB"},
        {"hundreds, none", port(0, 20000), 440.4f, "440"},
        {"trailing zeros dropped", port(0, 1), 0.5f, "0.5"},
        {"negative zero", port(-1, 1), -0.001f, "0"},
        {"whole number", whole, 7, "7"},
        {"switch", toggle, 1, "On"},
        {"switch off", toggle, 0, "Off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portValueText(c.port, c.value), c.text);
    }
}

}  // namespace
}  // namespace tl
