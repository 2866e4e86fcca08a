// A plug-in's parameters as the plug-in window and its openers see them: what the bundle declares
// (ranges, named values, presets), the values reaching the running plug-in in this process and in
// an isolated one, and the observers told of every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Lv2TestSupport.h"
#include "audio/hosting/AudioUnitHost.h"
#include "audio/hosting/Lv2Controls.h"
#include "audio/hosting/Lv2Instance.h"
#include "audio/hosting/PluginUnit.h"
#include "platform/Defaults.h"

namespace tl::test {
namespace {

const std::string kLeslieUri = "http://drobilla.net/plugins/mda/Leslie";
const std::string kLeslieKind = "lv2:" + kLeslieUri;

const Lv2ControlPort* portNamed(const std::vector<Lv2ControlPort>& ports, const std::string& symbol) {
    const auto found = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.symbol == symbol; });
    return found == ports.end() ? nullptr : &*found;
}

TEST(Lv2Controls, DescribeTheControlInputsAndPresetsTheBundleDeclares) {
    const auto ports = lv2::controlInputs(kLeslieUri);
    ASSERT_EQ(ports.size(), 9u);   // audio ports are not parameters
    const Lv2ControlPort* mode = portNamed(ports, "mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->index, 0u);
    EXPECT_EQ(mode->name, "Mode");
    EXPECT_TRUE(mode->enumeration);
    ASSERT_EQ(mode->scalePoints.size(), 3u);
    EXPECT_EQ(mode->scalePoints[0].label, "Stop");
    EXPECT_EQ(mode->scalePoints[1].label, "Slow");
    EXPECT_FLOAT_EQ(mode->scalePoints[1].value, 0.5f);
    EXPECT_EQ(mode->scalePoints[2].label, "Fast");
    const Lv2ControlPort* hiThrob = portNamed(ports, "hi_throb");
    ASSERT_TRUE(hiThrob);
    EXPECT_FLOAT_EQ(hiThrob->defaultValue, 0.7f);
    EXPECT_FLOAT_EQ(hiThrob->minimum, 0.0f);
    EXPECT_FLOAT_EQ(hiThrob->maximum, 1.0f);
    EXPECT_FALSE(hiThrob->toggled || hiThrob->integer || hiThrob->logarithmic);

    const auto presets = lv2::factoryPresets(kLeslieUri);
    const auto slow = std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.label == "Slow"; });
    ASSERT_NE(slow, presets.end());
    const auto values = lv2::presetValues(slow->uri);
    EXPECT_FLOAT_EQ(values.at("hi_depth"), 0.75f);
    EXPECT_FLOAT_EQ(values.at("hi_throb"), 0.57f);

    // mda plug-ins bring no window of their own; unknown plug-ins and presets give nothing.
    EXPECT_FALSE(lv2::x11Ui(kLeslieUri));
    EXPECT_TRUE(lv2::controlInputs("urn:tonalith:none").empty());
    EXPECT_TRUE(lv2::factoryPresets("urn:tonalith:none").empty());
    EXPECT_TRUE(lv2::presetValues("urn:tonalith:none").empty());
}

TEST(PluginControls, ReachThePluginInThisProcessAndInAnIsolatedOne) {
    auto local = Lv2Instance::instantiate(kDelayUri, 48000, 256);
    const auto atDefaults = impulseResponse(*local, 40);
    local = Lv2Instance::instantiate(kDelayUri, 48000, 256);
    // The left delay (port 0) made short: the echo comes within the blocks heard.
    ASSERT_TRUE(local->setControl(0, 0.05f));
    const auto shortDelay = impulseResponse(*local, 40);
    EXPECT_NE(shortDelay, atDefaults);

    Defaults::standard().set("audioUnits.isolated", nlohmann::json{{kDelayKind, "MDA Delay"}});
    auto isolated = instantiateAudioUnit(kDelayKind, 48000, 256);
    ASSERT_TRUE(isolated->isIsolated());
    EXPECT_FLOAT_EQ(*isolated->control(0), *Lv2Instance::instantiate(kDelayUri, 48000, 256)->control(0));
    ASSERT_TRUE(isolated->setControl(0, 0.05f));
    EXPECT_FLOAT_EQ(*isolated->control(0), 0.05f);
    EXPECT_EQ(impulseResponse(*isolated, 40), shortDelay);

    for (AudioUnitInstance* instance : {static_cast<AudioUnitInstance*>(local.get()), isolated.get()}) {
        SCOPED_TRACE(instance->isIsolated() ? "isolated" : "in process");
        EXPECT_FALSE(instance->setControl(6, 0.5f));   // an audio port
        EXPECT_FALSE(instance->control(6));
        EXPECT_FALSE(instance->setControl(999, 0.5f));
        EXPECT_FALSE(instance->setControl(0, NAN));
    }
}

TEST(PluginUnit, ClampsValuesTellsObserversAndAppliesPresets) {
    PluginUnit unit(kLeslieKind, Lv2Instance::instantiate(kLeslieUri, 48000, 256));
    EXPECT_EQ(unit.parameters().size(), 9u);
    EXPECT_FLOAT_EQ(*unit.value(5), 0.7f);   // hi_throb at its default

    std::vector<std::pair<uint32_t, float>> told;
    const uint64_t token = unit.addObserver([&](uint32_t address, float value) { told.emplace_back(address, value); });
    EXPECT_TRUE(unit.setValue(5, 3.0f));
    EXPECT_FLOAT_EQ(*unit.value(5), 1.0f);
    EXPECT_FLOAT_EQ(*unit.instance()->control(5), 1.0f);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(5u, 1.0f));
    EXPECT_FALSE(unit.setValue(9, 0.5f));   // an audio port is no parameter
    EXPECT_EQ(told.size(), 1u);

    const auto& presets = unit.factoryPresets();
    const auto slow = std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.name == "Slow"; });
    ASSERT_NE(slow, presets.end());
    EXPECT_FALSE(unit.currentPreset());
    told.clear();
    ASSERT_TRUE(unit.setCurrentPreset(*slow));
    EXPECT_EQ(unit.currentPreset()->name, "Slow");
    EXPECT_FLOAT_EQ(*unit.value(4), 0.75f);
    EXPECT_FLOAT_EQ(*unit.value(5), 0.57f);
    EXPECT_EQ(told.size(), 9u);   // one change per value the preset holds

    EXPECT_FALSE(unit.setCurrentPreset({slow->number, "Not a preset", ""}));
    unit.removeObserver(token);
    told.clear();
    unit.setValue(5, 0.2f);
    EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace tl::test
