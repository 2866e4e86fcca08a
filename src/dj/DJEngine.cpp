#include "dj/DJEngine.h"

namespace tl {

DJEngine& DJEngine::shared() {
    static auto* engine = new DJEngine;  // lives as long as the process
    return *engine;
}

}  // namespace tl
