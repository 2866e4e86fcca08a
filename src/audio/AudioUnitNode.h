#pragma once
// A node that hosts an effect unit: its input is copied to its output (converted first when the
// formats differ) and processed there in place, unless the unit is bypassed. The unit is prepared
// off the render thread whenever the node's format or block size changes.
#include <memory>

#include "audio/AudioNode.h"
#include "audio/EffectUnit.h"

namespace tl {

class AudioUnitNode : public AudioNode {
public:
    explicit AudioUnitNode(std::shared_ptr<EffectUnit> unit);

    const std::shared_ptr<EffectUnit>& unit() const { return unit_; }
    uint32_t numberOfInputs() const override { return 1; }
    bool rendersIndependently() const override { return true; }

    double latency() const override { return unit_ ? unit_->latencySeconds() : 0; }
    double tailTime() const { return unit_ ? unit_->tailSeconds() : 0; }
    void setBypass(bool bypass) { if (unit_) unit_->setBypass(bypass); }
    bool bypass() const { return unit_ && unit_->bypass(); }

protected:
    void render(RenderStep& step, const RenderCycle& cycle) override;
    uint32_t renderParts() const override { return unit_ ? unit_->partCount() : 1; }
    void renderPart(RenderStep& step, const RenderCycle& cycle, uint32_t part, AudioBuffer& buffer) override;
    bool needsPrepare(const AudioFormat& format, uint32_t maxFrames) const override;
    void prepareRender(const AudioFormat& format, uint32_t maxFrames) override;
    void resetRender() override;

private:
    void takeInput(RenderStep& step, const RenderCycle& cycle);
    bool processes(const RenderStep& step, const RenderCycle& cycle) const;

    std::shared_ptr<EffectUnit> unit_;
    AudioFormat prepared_{0, 0};
    uint32_t preparedFrames_ = 0;
};

}  // namespace tl
