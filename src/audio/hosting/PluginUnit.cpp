#include "audio/hosting/PluginUnit.h"

#include <algorithm>
#include <cmath>

#include "audio/hosting/AudioUnitInstance.h"
#include "audio/hosting/AudioUnitKind.h"

namespace tl {

PluginUnit::PluginUnit(std::string kind, std::shared_ptr<AudioUnitInstance> instance)
    : kind_(std::move(kind)), instance_(std::move(instance)) {
    const std::string uri = instance_ ? instance_->uri() : parseAudioUnitKind(kind_).value_or("");
    parameters_ = lv2::controlInputs(uri);
    int number = 0;
    for (auto& preset : lv2::factoryPresets(uri)) presets_.push_back({number++, preset.label, preset.uri});
}

PluginUnit::~PluginUnit() = default;

const std::string& PluginUnit::uri() const {
    static const std::string none;
    return instance_ ? instance_->uri() : none;
}

bool PluginUnit::isIsolated() const {
    return instance_ && instance_->isIsolated();
}

const Lv2ControlPort* PluginUnit::parameter(uint32_t address) const {
    const auto found = std::find_if(parameters_.begin(), parameters_.end(),
                                    [address](const Lv2ControlPort& port) { return port.index == address; });
    return found == parameters_.end() ? nullptr : &*found;
}

std::optional<float> PluginUnit::value(uint32_t address) const {
    const Lv2ControlPort* port = parameter(address);
    if (!port) return std::nullopt;
    if (instance_)
        if (const auto current = instance_->control(address)) return *current;
    return port->defaultValue;
}

bool PluginUnit::setValue(uint32_t address, float value) {
    const Lv2ControlPort* port = parameter(address);
    if (!port || std::isnan(value)) return false;
    value = std::clamp(value, port->minimum, port->maximum);
    if (instance_) instance_->setControl(address, value);
    std::vector<std::shared_ptr<const Observer>> observers;
    {
        std::lock_guard guard(lock_);
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) (*observer)(address, value);
    return true;
}

uint64_t PluginUnit::addObserver(Observer observer) {
    std::lock_guard guard(lock_);
    const uint64_t token = nextToken_++;
    observers_[token] = std::make_shared<const Observer>(std::move(observer));
    return token;
}

void PluginUnit::removeObserver(uint64_t token) {
    std::lock_guard guard(lock_);
    observers_.erase(token);
}

std::optional<PluginUnit::Preset> PluginUnit::currentPreset() const {
    std::lock_guard guard(lock_);
    return currentPreset_;
}

bool PluginUnit::setCurrentPreset(const Preset& preset) {
    const auto found = std::find_if(presets_.begin(), presets_.end(), [&](const Preset& p) {
        return p.number == preset.number && p.name == preset.name;
    });
    if (found == presets_.end()) return false;
    {
        std::lock_guard guard(lock_);
        currentPreset_ = *found;
    }
    for (const auto& setting : lv2::presetValues(found->uri)) {
        const auto port = std::find_if(parameters_.begin(), parameters_.end(),
                                       [&](const Lv2ControlPort& p) { return p.symbol == setting.first; });
        if (port != parameters_.end()) setValue(port->index, setting.second);
    }
    return true;
}

}  // namespace tl
