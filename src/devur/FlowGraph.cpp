#include "devur/FlowGraph.h"

namespace tl {

FlowGraph& FlowGraph::shared() {
    static auto* graph = new FlowGraph;  // lives as long as the process
    return *graph;
}

}  // namespace tl
