#include "audio/hosting/Lv2Controls.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/hosting/Lv2World.h"

namespace tl::lv2 {
namespace {

constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// A node made for the length of one lookup.
class Uri {
public:
    explicit Uri(const char* uri) : node_(lilv_new_uri(world(), uri)) {}
    ~Uri() { lilv_node_free(node_); }
    Uri(const Uri&) = delete;
    Uri& operator=(const Uri&) = delete;
    const LilvNode* get() const { return node_; }

private:
    LilvNode* node_;
};

std::string textOf(const LilvNode* node) {
    return node && lilv_node_as_string(node) ? lilv_node_as_string(node) : "";
}

// The text of the first object of subject/predicate, "" when none.
std::string firstText(const LilvNode* subject, const char* predicate) {
    const Uri property(predicate);
    LilvNode* value = lilv_world_get(world(), subject, property.get(), nullptr);
    std::string text = textOf(value);
    lilv_node_free(value);
    return text;
}

std::string unitSymbol(const LilvPlugin* plugin, const LilvPort* port) {
    const Uri unitProperty(LV2_UNITS__unit);
    LilvNode* unit = lilv_port_get(plugin, port, unitProperty.get());
    const std::string symbol = unit ? firstText(unit, LV2_UNITS__symbol) : "";
    lilv_node_free(unit);
    return symbol;
}

}  // namespace

std::vector<Lv2ControlPort> controlInputs(const std::string& uri) {
    std::lock_guard guard(worldLock());
    const LilvPlugin* plugin = findPlugin(uri);
    if (!plugin) return {};
    const Uri control(LV2_CORE__ControlPort), input(LV2_CORE__InputPort), toggled(LV2_CORE__toggled),
        integer(LV2_CORE__integer), enumeration(LV2_CORE__enumeration), logarithmic(LV2_PORT_PROPS__logarithmic);
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimums(count), maximums(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());

    std::vector<Lv2ControlPort> ports;
    for (uint32_t index = 0; index < count; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        if (!lilv_port_is_a(plugin, port, control.get()) || !lilv_port_is_a(plugin, port, input.get())) continue;
        Lv2ControlPort entry;
        entry.index = index;
        entry.symbol = textOf(lilv_port_get_symbol(plugin, port));
        LilvNode* name = lilv_port_get_name(plugin, port);
        entry.name = name ? textOf(name) : entry.symbol;
        lilv_node_free(name);
        entry.minimum = std::isnan(minimums[index]) ? 0.0f : minimums[index];
        entry.maximum = std::isnan(maximums[index]) ? std::max(1.0f, entry.minimum) : maximums[index];
        if (entry.maximum < entry.minimum) std::swap(entry.minimum, entry.maximum);
        entry.defaultValue = std::isnan(defaults[index]) ? entry.minimum
                                                         : std::clamp(defaults[index], entry.minimum, entry.maximum);
        entry.toggled = lilv_port_has_property(plugin, port, toggled.get());
        entry.integer = lilv_port_has_property(plugin, port, integer.get());
        entry.enumeration = lilv_port_has_property(plugin, port, enumeration.get());
        entry.logarithmic = lilv_port_has_property(plugin, port, logarithmic.get());
        entry.unitSymbol = unitSymbol(plugin, port);
        if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
            LILV_FOREACH (scale_points, i, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, i);
                const LilvNode* value = lilv_scale_point_get_value(point);
                if (!value || !(lilv_node_is_float(value) || lilv_node_is_int(value))) continue;
                entry.scalePoints.push_back({lilv_node_as_float(value), textOf(lilv_scale_point_get_label(point))});
            }
            lilv_scale_points_free(points);
            std::sort(entry.scalePoints.begin(), entry.scalePoints.end(),
                      [](const Lv2ScalePoint& a, const Lv2ScalePoint& b) { return a.value < b.value; });
        }
        ports.push_back(std::move(entry));
    }
    return ports;
}

std::vector<Lv2Preset> factoryPresets(const std::string& uri) {
    std::lock_guard guard(worldLock());
    const LilvPlugin* plugin = findPlugin(uri);
    if (!plugin) return {};
    const Uri presetClass(LV2_PRESETS__Preset);
    std::vector<Lv2Preset> presets;
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass.get());
    LILV_FOREACH (nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // A preset's label may live in a file the world has not read yet.
        lilv_world_load_resource(world(), preset);
        Lv2Preset entry{textOf(preset), firstText(preset, kRdfsLabel)};
        if (entry.label.empty()) entry.label = entry.uri;
        presets.push_back(std::move(entry));
    }
    lilv_nodes_free(related);
    return presets;
}

std::map<std::string, float> presetValues(const std::string& presetUri) {
    std::lock_guard guard(worldLock());
    LilvWorld* w = world();
    LilvNode* preset = lilv_new_uri(w, presetUri.c_str());
    if (!preset) return {};
    lilv_world_load_resource(w, preset);
    const Uri portProperty(LV2_CORE__port), symbolProperty(LV2_CORE__symbol), valueProperty(LV2_PRESETS__value);
    std::map<std::string, float> values;
    if (LilvNodes* ports = lilv_world_find_nodes(w, preset, portProperty.get(), nullptr)) {
        LILV_FOREACH (nodes, i, ports) {
            const LilvNode* port = lilv_nodes_get(ports, i);
            LilvNode* symbol = lilv_world_get(w, port, symbolProperty.get(), nullptr);
            LilvNode* value = lilv_world_get(w, port, valueProperty.get(), nullptr);
            if (symbol && value && (lilv_node_is_float(value) || lilv_node_is_int(value)))
                values[textOf(symbol)] = lilv_node_as_float(value);
            lilv_node_free(symbol);
            lilv_node_free(value);
        }
        lilv_nodes_free(ports);
    }
    lilv_node_free(preset);
    return values;
}

std::optional<Lv2X11Ui> x11Ui(const std::string& uri) {
    std::lock_guard guard(worldLock());
    const LilvPlugin* plugin = findPlugin(uri);
    if (!plugin) return std::nullopt;
    const Uri x11Class(LV2_UI__X11UI), requiredFeature(LV2_CORE__requiredFeature);
    std::optional<Lv2X11Ui> found;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH (uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        if (!lilv_ui_is_a(ui, x11Class.get())) continue;
        Lv2X11Ui entry;
        entry.uri = textOf(lilv_ui_get_uri(ui));
        entry.binaryPath = pathOfFileUri(lilv_ui_get_binary_uri(ui));
        entry.bundlePath = pathOfFileUri(lilv_ui_get_bundle_uri(ui));
        if (!entry.bundlePath.empty()) entry.bundlePath += '/';
        if (entry.binaryPath.empty()) continue;
        if (LilvNodes* features = lilv_world_find_nodes(world(), lilv_ui_get_uri(ui), requiredFeature.get(), nullptr)) {
            LILV_FOREACH (nodes, f, features) entry.requiredFeatures.push_back(textOf(lilv_nodes_get(features, f)));
            lilv_nodes_free(features);
        }
        found = std::move(entry);
        break;
    }
    lilv_uis_free(uis);
    return found;
}

}  // namespace tl::lv2
