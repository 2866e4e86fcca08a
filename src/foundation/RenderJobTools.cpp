#include "foundation/RenderJobTools.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "foundation/RenderJobs.h"
#include "platform/JsonWriter.h"

namespace tl {
namespace {

const std::array<const char*, 4> kCancellableKinds = {"bounce", "stems", "warp", "notes"};

std::string reply(const nlohmann::json& value) {
    try {
        return writeJson(value);
    } catch (const std::exception&) {
        return "{}";
    }
}

std::string renderJobsReply(const MCPArguments&) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : RenderJobs::running())
        rows.push_back({{"kind", row.kind}, {"seconds", row.seconds}, {"stopping", row.stopping}});
    return reply({{"running", rows}});
}

std::string renderCancelReply(const MCPArguments& arguments) {
    std::optional<std::string> kind;
    if (arguments.is_object() && arguments.contains("kind")) {
        const auto& given = arguments.at("kind");
        const bool known = given.is_string() && std::find(kCancellableKinds.begin(), kCancellableKinds.end(),
                                                          given.get<std::string>()) != kCancellableKinds.end();
        if (!known) throw MCPToolError("kind must be bounce, stems, warp or notes");
        kind = given.get<std::string>();
    }
    const auto stopping = RenderJobs::stop(kind);
    const char* note = stopping.empty() ? "no render of that kind is running (render_jobs lists them)"
                                        : "the render stops at its next block";
    return reply({{"note", note}, {"stopping", stopping}});
}

}  // namespace

MCPToolList renderJobTools() {
    MCPTool jobs;
    jobs.name = "render_jobs";
    jobs.description =
        "The long renders running now \u2014 bounce, stems, warp, notes \u2014 with how long each has run and whether "
        "it is stopping. (A Devur render is its own: nodes_render {cancel: true}; an arranger record: job_status / "
        "song_stop.)";
    jobs.inputSchema = emptyObjectSchema();
    jobs.handler = renderJobsReply;

    MCPTool cancel;
    cancel.name = "render_cancel";
    cancel.description =
        "Stop a long render: kind bounce | stems | warp | notes, or every running one when kind is left out. The "
        "render stops at its next block or lane; its tool call returns an error saying it was stopped, and nothing "
        "half-made is kept where a result would be.";
    cancel.inputSchema = {
        {"type", "object"},
        {"properties", {{"kind", {{"type", "string"}, {"enum", {"bounce", "stems", "warp", "notes"}}}}}},
    };
    cancel.handler = renderCancelReply;

    return {jobs, cancel};
}

}  // namespace tl
