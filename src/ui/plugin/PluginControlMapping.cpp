#include "ui/plugin/PluginControlMapping.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QString>

namespace tl {
namespace {

// Scale points are compared with some slack: presets and hosts store values as decimals.
constexpr float kSameValue = 1e-4f;

const Lv2ScalePoint* namedValue(const Lv2ControlPort& port, float value) {
    for (const auto& point : port.scalePoints)
        if (std::fabs(point.value - value) <= kSameValue * std::max(1.0f, std::fabs(point.value))) return &point;
    return nullptr;
}

std::string fixedText(double value, int decimals) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return "";
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

}  // namespace

PluginControlShape pluginControlShape(const Lv2ControlPort& port) {
    PluginControlShape shape;
    shape.lo = port.minimum;
    shape.hi = port.maximum;
    if (port.toggled) {
        shape.kind = PluginControlKind::toggle;
    } else if (port.enumeration && port.scalePoints.size() >= 2 && port.scalePoints.size() <= kMaxChoiceSegments &&
               std::all_of(port.scalePoints.begin(), port.scalePoints.end(), [](const Lv2ScalePoint& point) {
                   return QString::fromStdString(point.label).size() <= static_cast<qsizetype>(kMaxChoiceLabel);
               })) {
        shape.kind = PluginControlKind::choice;
    } else {
        if (port.integer) shape.step = 1.0;
        shape.logScale = port.logarithmic && port.minimum > 0 && port.minimum < port.maximum;
    }
    return shape;
}

float snappedPortValue(const Lv2ControlPort& port, float value) {
    if (std::isnan(value)) return port.defaultValue;
    value = std::clamp(value, port.minimum, port.maximum);
    // A switch is on above zero and off at zero or below.
    if (port.toggled) return value > 0 ? port.maximum : port.minimum;
    if (port.enumeration && !port.scalePoints.empty()) {
        const auto nearest = std::min_element(port.scalePoints.begin(), port.scalePoints.end(),
                                              [value](const Lv2ScalePoint& a, const Lv2ScalePoint& b) {
                                                  return std::fabs(a.value - value) < std::fabs(b.value - value);
                                              });
        return nearest->value;
    }
    if (port.integer) return std::clamp(std::round(value), std::ceil(port.minimum), std::floor(port.maximum));
    return value;
}

std::string portValueText(const Lv2ControlPort& port, float value) {
    if (port.toggled && port.scalePoints.empty()) return value > 0 ? "On" : "Off";
    if (const Lv2ScalePoint* point = namedValue(port, value); point && !point->label.empty()) return point->label;
    const double magnitude = std::fabs(value);
    const int decimals = port.integer || magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    std::string text = fixedText(port.integer ? std::round(value) : value, decimals);
    if (!port.unitSymbol.empty()) text += " " + port.unitSymbol;
    return text;
}

}  // namespace tl
