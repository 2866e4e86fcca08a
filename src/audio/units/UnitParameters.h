#pragma once
// The parameter store every built-in unit shares: a fixed table of parameter descriptions and one
// atomic value per parameter. Setters run on any thread; the render thread reads the values once
// per block and notices changes through a change counter, so coefficients are recomputed only when
// something moved.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/EffectUnit.h"
#include "audio/RateProcessor.h"

namespace tl {

class UnitParameters {
public:
    explicit UnitParameters(std::vector<EffectParameterInfo> infos);

    // The descriptions, with the maxima of rate-bound parameters set to the prepared rate's Nyquist.
    std::vector<EffectParameterInfo> infos() const;
    size_t count() const { return infos_.size(); }
    const EffectParameterInfo& info(size_t index) const { return infos_[index]; }

    int indexOf(std::string_view identifier) const;  // -1 when unknown

    // Clamped to the range; false for an unknown identifier or a value that is not a number.
    bool set(std::string_view identifier, float value);
    bool setAt(size_t index, float value);
    float get(std::string_view identifier) const;  // 0 for an unknown identifier
    float operator[](size_t index) const { return values_[index].load(std::memory_order_relaxed); }

    // Grows with every accepted set; the render thread compares it with the count it last saw.
    uint64_t changeCount() const { return changes_.load(std::memory_order_acquire); }

    // A parameter whose maximum is half the sample rate (cutoff and centre frequencies).
    void limitToNyquist(size_t index);
    void setSampleRate(double sampleRate);
    float maxValue(size_t index) const;

    // Back to every parameter's default.
    void resetToDefaults();

private:
    std::vector<EffectParameterInfo> infos_;
    std::vector<bool> nyquistLimited_;
    std::unique_ptr<std::atomic<float>[]> values_;
    std::atomic<uint64_t> changes_{1};
    std::atomic<double> sampleRate_{44100.0};
};

// An effect whose parameters live in a UnitParameters table.
class TableEffect : public EffectUnit {
public:
    std::vector<EffectParameterInfo> parameters() const override { return params_.infos(); }
    bool setParameter(const std::string& identifier, float value) override { return params_.set(identifier, value); }
    float parameter(const std::string& identifier) const override { return params_.get(identifier); }

protected:
    explicit TableEffect(std::vector<EffectParameterInfo> infos) : params_(std::move(infos)) {}
    UnitParameters params_;
};

// A rate processor whose parameters live in a UnitParameters table.
class TableRateProcessor : public RateProcessor {
public:
    std::vector<EffectParameterInfo> parameters() const override { return params_.infos(); }
    bool setParameter(const std::string& identifier, float value) override { return params_.set(identifier, value); }
    float parameter(const std::string& identifier) const override { return params_.get(identifier); }

protected:
    explicit TableRateProcessor(std::vector<EffectParameterInfo> infos) : params_(std::move(infos)) {}
    UnitParameters params_;
};

// The text a loose parameter name is matched against: display name, a space and the identifier,
// lower-cased ("cutoff frequency cutofffrequency").
std::string parameterMatchText(const EffectParameterInfo& info);

// Every parameter whose match text contains `namePart` (compared lower-cased), in table order.
std::vector<EffectParameterInfo> findParametersByName(const std::vector<EffectParameterInfo>& parameters,
                                                      std::string_view namePart);

}  // namespace tl
