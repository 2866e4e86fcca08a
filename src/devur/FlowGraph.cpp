#include "devur/FlowGraph.h"

#include <algorithm>

namespace tl {

FlowGraph& FlowGraph::shared() {
    static auto* graph = new FlowGraph;  // lives as long as the process
    return *graph;
}

void FlowGraph::addNode(FlowKind kind, double x, double y) {
    const std::string base = "source";
    std::string name = base;
    for (int n = 2; std::any_of(nodes.begin(), nodes.end(), [&](const FlowNode& node) { return node.name == name; }); ++n)
        name = base + " " + std::to_string(n);
    nodes.push_back({name, kind, x, y, std::nullopt});
}

}  // namespace tl
