// The default engine plays through the process-wide output stream. Kept apart from the rest of
// the engine so that a program (or test) that only makes engines on a stream of its own does not
// need the device layer.
#include "audio/AudioEngine.h"
#include "audio/OutputHub.h"

namespace tl {

AudioEngine::AudioEngine() : hubSource_(&OutputHub::shared) { init(); }

}  // namespace tl
