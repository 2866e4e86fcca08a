#include "audio/OutputBufferTargets.h"

namespace tl {

OutputBufferTarget& sharedOutputBufferTarget() {
    static OutputHubBufferTarget target(OutputHub::shared());
    return target;
}

void installOutputBufferTargets() {
    setDefaultOutputDeviceSource([] { return DefaultOutputDeviceLookup{0, &sharedOutputBufferTarget()}; });
}

}  // namespace tl
