#pragma once
// The end of an engine's graph: what reaches it goes to the output stream (live) or to the
// caller's buffer (offline). It renders in the output format; an input in another rate or channel
// count is converted on the way in. Made by the engine.
#include "audio/AudioNode.h"

namespace tl {

class AudioOutputNode : public AudioNode {
public:
    AudioOutputNode() : AudioNode("output") {}

    uint32_t numberOfInputs() const override { return 1; }

    // Seconds between this node and the speaker (0 for an offline engine or no engine).
    double presentationLatency() const;

protected:
    void render(RenderStep& step, const RenderCycle& cycle) override;
};

}  // namespace tl
