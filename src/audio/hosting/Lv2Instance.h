#pragma once
// The least LV2 host: one installed plug-in instantiated in this process through lilv, with every
// port connected to a buffer of its own (audio and CV buffers of maxFrames samples, control inputs
// at their defaults, atom inputs as empty sequences, atom outputs with room to write). Created and
// destroyed off the render thread; run() works on the render thread and allocates nothing.
// The guarded way in for the program is instantiateAudioUnit (AudioUnitHost.h); the validator and
// the isolated host use this class directly in their own process.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/hosting/AudioUnitInstance.h"

typedef struct LilvInstanceImpl LilvInstance;

namespace tl {

class Lv2Instance : public AudioUnitInstance {
public:
    // Instantiates and activates the plug-in; throws tl::Error with a short lower-case message when
    // it is not installed, needs a feature or a port type this host lacks, or fails to instantiate.
    static std::unique_ptr<Lv2Instance> instantiate(const std::string& uri, double sampleRate, uint32_t maxFrames);
    ~Lv2Instance() override;
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    const std::string& uri() const override { return uri_; }
    double sampleRate() const override { return sampleRate_; }
    uint32_t maxFrames() const override { return maxFrames_; }
    uint32_t audioInputCount() const override { return static_cast<uint32_t>(audioInputs_.size()); }
    uint32_t audioOutputCount() const override { return static_cast<uint32_t>(audioOutputs_.size()); }
    bool isIsolated() const override { return false; }
    uint32_t controlInputCount() const;
    uint32_t controlOutputCount() const;
    uint32_t atomPortCount() const;
    uint32_t portCount() const { return static_cast<uint32_t>(ports_.size()); }

    void run(const float* const* inputs, uint32_t inputCount, float* const* outputs, uint32_t outputCount,
             uint32_t frames) override;

    bool setControl(uint32_t portIndex, float value) override;
    std::optional<float> control(uint32_t portIndex) const override;

    // True when every audio, CV and control output of the last run holds finite numbers.
    bool outputsFinite() const;

private:
    enum class PortKind { audio, cv, control, atom, unconnected };
    struct Port {
        PortKind kind = PortKind::unconnected;
        bool input = true;
        std::string symbol;
        std::vector<float> samples;        // audio and CV
        float value = 0;                   // control
        std::vector<uint64_t> atomBuffer;  // atom; 64-bit words keep the sequence aligned
    };

    Lv2Instance() = default;
    void resetAtomPorts();

    std::string uri_;
    double sampleRate_ = 0;
    uint32_t maxFrames_ = 0;
    uint32_t lastFrames_ = 0;
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    std::vector<Port> ports_;
    std::vector<size_t> audioInputs_;    // indexes into ports_
    std::vector<size_t> audioOutputs_;
    // What other threads set for each control input (NaN for other ports), copied into the port
    // at the start of every run so the plug-in never reads a value while it is being written.
    std::unique_ptr<std::atomic<float>[]> controlTargets_;
    struct Features;
    std::unique_ptr<Features> features_;
};

}  // namespace tl
