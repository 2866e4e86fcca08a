#include "px/PXAudioHardware.h"

#include "audio/OutputHub.h"

namespace px {

uint32_t PXAudioHardware::defaultOutputDevice() {
    const auto device = tl::OutputHub::shared().defaultOutputDevice();
    return device ? device->id : 0;
}

uint32_t PXAudioHardware::defaultInputDevice() {
    const auto device = tl::OutputHub::shared().defaultInputDevice();
    return device ? device->id : 0;
}

}  // namespace px
