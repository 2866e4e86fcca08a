#include "audio/units/UnitParameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tl {

UnitParameters::UnitParameters(std::vector<EffectParameterInfo> infos)
    : infos_(std::move(infos)),
      nyquistLimited_(infos_.size(), false),
      values_(std::make_unique<std::atomic<float>[]>(infos_.size())) {
    resetToDefaults();
}

std::vector<EffectParameterInfo> UnitParameters::infos() const {
    std::vector<EffectParameterInfo> result = infos_;
    for (size_t i = 0; i < result.size(); ++i) result[i].maxValue = maxValue(i);
    return result;
}

int UnitParameters::indexOf(std::string_view identifier) const {
    for (size_t i = 0; i < infos_.size(); ++i)
        if (infos_[i].identifier == identifier) return static_cast<int>(i);
    return -1;
}

bool UnitParameters::set(std::string_view identifier, float value) {
    const int index = indexOf(identifier);
    return index >= 0 && setAt(static_cast<size_t>(index), value);
}

bool UnitParameters::setAt(size_t index, float value) {
    // A NaN or infinity would poison every filter state it reaches; such a value is refused.
    if (index >= infos_.size() || !std::isfinite(value)) return false;
    value = std::clamp(value, infos_[index].minValue, maxValue(index));
    values_[index].store(value, std::memory_order_relaxed);
    changes_.fetch_add(1, std::memory_order_release);
    return true;
}

float UnitParameters::get(std::string_view identifier) const {
    const int index = indexOf(identifier);
    return index < 0 ? 0.0f : (*this)[static_cast<size_t>(index)];
}

void UnitParameters::limitToNyquist(size_t index) {
    if (index < infos_.size()) nyquistLimited_[index] = true;
}

void UnitParameters::setSampleRate(double sampleRate) {
    if (sampleRate > 0) sampleRate_.store(sampleRate, std::memory_order_relaxed);
    // Values above the new Nyquist frequency come back into range.
    for (size_t i = 0; i < infos_.size(); ++i)
        if (nyquistLimited_[i] && (*this)[i] > maxValue(i)) setAt(i, (*this)[i]);
}

float UnitParameters::maxValue(size_t index) const {
    if (nyquistLimited_[index]) return static_cast<float>(sampleRate_.load(std::memory_order_relaxed) / 2);
    return infos_[index].maxValue;
}

void UnitParameters::resetToDefaults() {
    for (size_t i = 0; i < infos_.size(); ++i) values_[i].store(infos_[i].defaultValue, std::memory_order_relaxed);
    changes_.fetch_add(1, std::memory_order_release);
}

namespace {
std::string lowerCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}
}  // namespace

std::string parameterMatchText(const EffectParameterInfo& info) {
    return lowerCased(info.name + " " + info.identifier);
}

std::vector<EffectParameterInfo> findParametersByName(const std::vector<EffectParameterInfo>& parameters,
                                                      std::string_view namePart) {
    std::vector<EffectParameterInfo> matches;
    const std::string wanted = lowerCased(namePart);
    for (const auto& info : parameters)
        if (parameterMatchText(info).find(wanted) != std::string::npos) matches.push_back(info);
    return matches;
}

}  // namespace tl
