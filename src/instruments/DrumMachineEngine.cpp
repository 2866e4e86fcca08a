#include "instruments/DrumMachineEngine.h"

namespace tl {

DrumMachineEngine& DrumMachineEngine::shared() {
    static auto* engine = new DrumMachineEngine;  // lives as long as the process
    return *engine;
}

}  // namespace tl
