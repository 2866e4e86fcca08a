#pragma once
// The process-wide table of long offline renders (bounces, stems, warps, note renders, conversion
// batches). A render registers an entry when it starts, looks at it at its own checkpoints and
// removes it on every way out; agents and the interface list the entries and mark them as
// stopping, and the render then ends by throwing RenderCancelled. Each render has an entry of its
// own, so two renders of one kind are both listed and both stoppable. Any thread; one short lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/MCPTool.h"

namespace tl {

// What a stopped render fails with. A tool call that started the render reports its message,
// "the <kind> was stopped"; callers that must tell a stop from a failure catch it by type.
class RenderCancelled : public MCPToolError {
public:
    explicit RenderCancelled(std::string kind);
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

class RenderJobs {
public:
    using Id = uint64_t;

    // One listed render: its kind, how long it has run (seconds, one decimal) and whether a stop
    // was asked for.
    struct Row {
        std::string kind;
        double seconds = 0;
        bool stopping = false;
    };

    // Registers a render of this kind ("bounce", "stems", "warp", "notes", "convert"), not
    // stopping, and returns its entry.
    static Id begin(const std::string& kind);
    // Removes the entry; nothing when it is gone already.
    static void end(Id id);

    // Marks renders as stopping: every one without a kind, else those of the kind (a "stems"
    // stop also stops "bounce", the per-lane bounces inside it). Returns the kinds it marked,
    // each once, sorted.
    static std::vector<std::string> stop(const std::optional<std::string>& kind);

    // Every registered render, sorted by kind (renders of one kind in the order they began).
    static std::vector<Row> running();
};

// The checkpoint: throws RenderCancelled when the render's entry is marked as stopping; returns
// when it is not, or when the entry is gone.
void throwIfRenderStopped(RenderJobs::Id id);

// A render's registration for the life of a scope: begins on construction and ends on every way
// out, success, failure or stop.
class RenderJob {
public:
    explicit RenderJob(const std::string& kind) : id_(RenderJobs::begin(kind)) {}
    ~RenderJob() { RenderJobs::end(id_); }
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    RenderJobs::Id id() const { return id_; }
    void checkpoint() const { throwIfRenderStopped(id_); }

private:
    RenderJobs::Id id_;
};

}  // namespace tl
