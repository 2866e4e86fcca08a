#include "app/ToolCatalogue.h"

#include "analysis/AnalysisSuiteTools.h"
#include "foundation/MainThreadWatchdog.h"
#include "foundation/RenderJobTools.h"
#include "library/AnalysisOverviewTools.h"
#include "library/DuplicateTools.h"
#include "mcp/HistoryTools.h"
#include "mcp/MCPServer.h"
#include "metadata/DJExportTools.h"
#include "metadata/TagsTools.h"

namespace tl {

MCPToolList assembleToolCatalogue() {
    // The replay runs its steps through the catalogue the server serves, as every in-process caller does.
    const ToolFinder served = [](const std::string& name) -> std::optional<MCPTool> {
        if (const MCPTool* tool = findTool(MCPServer::shared().tools(), name)) return *tool;
        return std::nullopt;
    };
    MCPToolList catalogue;
    for (MCPToolList part : {renderJobTools(), MainThreadWatchdog::tools(), historyTools(served),
                             AnalysisSuiteTools::tools(), AnalysisOverviewTools::tools(), DuplicateTools::tools(),
                             TagsTools::tools(), DJExportTools::tools()}) {
        for (auto& tool : part) catalogue.push_back(std::move(tool));
    }
    return catalogue;
}

}  // namespace tl
