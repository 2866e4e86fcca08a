#pragma once
// The system's default output and input devices, as the ids of the audio layer's device list
// (OutputHub). Any thread.
#include <cstdint>

namespace px {

class PXAudioHardware {
public:
    // The default output device's id; 0 when there is none.
    static uint32_t defaultOutputDevice();
    // The default input device's id; 0 when there is none.
    static uint32_t defaultInputDevice();
};

}  // namespace px
