#pragma once
// The one way the program loads an installed plug-in into its own process. It refuses an isolated
// plug-in (the program died loading it before and it cannot be hosted in a separate process here),
// has the plug-in validated first and refuses one whose verdict keeps it out, and wraps the
// instantiation in the loading guard's breadcrumb. Off the main thread: validation may take
// minutes the first time.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/hosting/Lv2Instance.h"

namespace tl {

// Throws tl::Error with the reason a host puts into its own message.
std::unique_ptr<Lv2Instance> instantiateAudioUnit(const std::string& kind, double sampleRate, uint32_t maxFrames);

}  // namespace tl
