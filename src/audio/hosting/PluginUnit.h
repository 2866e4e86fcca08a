#pragma once
// An installed plug-in as a window and its opener see it: the running instance, the parameters
// it offers (its control inputs, addressed by port index), its factory presets and the observers
// told of every parameter change. The Tracks player and the plug-in window share one unit when the
// insert is playing; otherwise the window holds a unit of its own.
//
// Parameters and observers may be used from any thread; an observer is called on the thread that
// made the change, never under the unit's lock, and must hop to its own thread itself.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/hosting/Lv2Controls.h"

namespace tl {

class AudioUnitInstance;

class PluginUnit {
public:
    // A factory preset by the number the unit gives it (its place in the preset list).
    struct Preset {
        int number = 0;
        std::string name;
        std::string uri;
    };
    using Observer = std::function<void(uint32_t address, float value)>;

    // `kind` is the plug-in's kind text; the parameters and presets are read from its description.
    PluginUnit(std::string kind, std::shared_ptr<AudioUnitInstance> instance);
    ~PluginUnit();
    PluginUnit(const PluginUnit&) = delete;
    PluginUnit& operator=(const PluginUnit&) = delete;

    const std::string& kind() const { return kind_; }
    const std::string& uri() const;
    bool isIsolated() const;
    const std::shared_ptr<AudioUnitInstance>& instance() const { return instance_; }

    // The parameter tree: every control input, by port index.
    const std::vector<Lv2ControlPort>& parameters() const { return parameters_; }
    const Lv2ControlPort* parameter(uint32_t address) const;
    std::optional<float> value(uint32_t address) const;
    // Sets a parameter, clamped to its range, and tells every observer; false for an unknown address.
    bool setValue(uint32_t address, float value);

    // Observers stay until removed by their token.
    uint64_t addObserver(Observer observer);
    void removeObserver(uint64_t token);

    const std::vector<Preset>& factoryPresets() const { return presets_; }
    std::optional<Preset> currentPreset() const;
    // Applies the preset's values (telling the observers of each) and makes it the current one;
    // false when the unit has no such preset.
    bool setCurrentPreset(const Preset& preset);

private:
    std::string kind_;
    std::shared_ptr<AudioUnitInstance> instance_;
    std::vector<Lv2ControlPort> parameters_;
    std::vector<Preset> presets_;

    mutable std::mutex lock_;   // guards what follows
    std::map<uint64_t, std::shared_ptr<const Observer>> observers_;
    uint64_t nextToken_ = 1;
    std::optional<Preset> currentPreset_;
};

}  // namespace tl
