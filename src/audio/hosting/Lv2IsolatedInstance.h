#pragma once
// A plug-in hosted in a process of its own (the validator program in its isolated mode), for
// plug-ins that once crashed the program while loading. Audio crosses in shared memory, one
// socket round trip per block. If the process dies or stops answering, the instance falls silent
// and stays so; the program goes on. Created and destroyed off the render thread.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

#include "audio/hosting/AudioUnitInstance.h"

namespace tl {

class Lv2IsolatedInstance : public AudioUnitInstance {
public:
    // Starts `program` and has it instantiate the plug-in; throws tl::Error with a short lower-case
    // message when the process cannot be started or the plug-in does not load there.
    static std::unique_ptr<Lv2IsolatedInstance> start(const std::string& program, const std::string& uri,
                                                      double sampleRate, uint32_t maxFrames);
    ~Lv2IsolatedInstance() override;
    Lv2IsolatedInstance(const Lv2IsolatedInstance&) = delete;
    Lv2IsolatedInstance& operator=(const Lv2IsolatedInstance&) = delete;

    const std::string& uri() const override { return uri_; }
    double sampleRate() const override { return sampleRate_; }
    uint32_t maxFrames() const override { return maxFrames_; }
    uint32_t audioInputCount() const override { return inputs_; }
    uint32_t audioOutputCount() const override { return outputs_; }
    bool isIsolated() const override { return true; }

    void run(const float* const* inputs, uint32_t inputCount, float* const* outputs, uint32_t outputCount,
             uint32_t frames) override;

    bool setControl(uint32_t portIndex, float value) override;
    std::optional<float> control(uint32_t portIndex) const override;

    // False once the plug-in's process has died or stopped answering.
    bool isRunning() const { return running_.load(std::memory_order_relaxed); }
    pid_t processId() const { return pid_; }

private:
    Lv2IsolatedInstance() = default;
    void stop();

    std::string uri_;
    double sampleRate_ = 0;
    uint32_t maxFrames_ = 0;
    uint32_t inputs_ = 0;
    uint32_t outputs_ = 0;
    uint32_t ports_ = 0;
    pid_t pid_ = -1;
    int socket_ = -1;
    int memoryFile_ = -1;
    float* memory_ = nullptr;
    size_t memoryBytes_ = 0;
    std::atomic<bool> running_{false};
};

}  // namespace tl
