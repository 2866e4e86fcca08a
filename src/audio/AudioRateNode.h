#pragma once
// A node that hosts a rate processor (varispeed, time-pitch): it renders the frames asked of it
// and pulls from its input as many frames as the processor needs, so the chain behind it runs at
// another speed than the rest of the graph. That chain renders on demand when it feeds nothing
// else; a source that also feeds other nodes is read as it renders once per cycle.
#include <memory>

#include "audio/AudioNode.h"
#include "audio/RateProcessor.h"

namespace tl {

class AudioRateNode : public AudioNode {
public:
    explicit AudioRateNode(std::shared_ptr<RateProcessor> processor);

    const std::shared_ptr<RateProcessor>& processor() const { return processor_; }
    uint32_t numberOfInputs() const override { return 1; }
    bool rendersIndependently() const override { return true; }
    double latency() const override { return processor_ ? processor_->latencySeconds() : 0; }

protected:
    void render(RenderStep& step, const RenderCycle& cycle) override;
    bool needsPrepare(const AudioFormat& format, uint32_t maxFrames) const override;
    void prepareRender(const AudioFormat& format, uint32_t maxFrames) override;
    void resetRender() override;

private:
    std::shared_ptr<RateProcessor> processor_;
    AudioFormat prepared_{0, 0};
    uint32_t preparedFrames_ = 0;
};

}  // namespace tl
