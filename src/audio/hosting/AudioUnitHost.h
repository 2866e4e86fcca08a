#pragma once
// The one way the program hosts an installed plug-in. It has the plug-in validated first and
// refuses one whose verdict keeps it out; a plug-in on the isolated list (it once crashed the
// program while loading) runs in a process of its own and is refused when that process cannot be
// had, never loaded here instead; any other plug-in is instantiated in this process inside the
// loading guard's breadcrumb. Off the main thread: validation may take minutes the first time.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/hosting/AudioUnitInstance.h"

namespace tl {

// Throws tl::Error with the reason a host puts into its own message.
std::unique_ptr<AudioUnitInstance> instantiateAudioUnit(const std::string& kind, double sampleRate, uint32_t maxFrames);

}  // namespace tl
