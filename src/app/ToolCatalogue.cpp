#include "app/ToolCatalogue.h"

#include "foundation/MainThreadWatchdog.h"
#include "foundation/RenderJobTools.h"

namespace tl {

MCPToolList assembleToolCatalogue() {
    MCPToolList catalogue;
    for (MCPToolList part : {renderJobTools(), MainThreadWatchdog::tools()}) {
        for (auto& tool : part) catalogue.push_back(std::move(tool));
    }
    return catalogue;
}

}  // namespace tl
