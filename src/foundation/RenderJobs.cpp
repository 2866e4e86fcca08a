#include "foundation/RenderJobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "platform/HostClock.h"

namespace tl {
namespace {

struct Entry {
    std::string kind;
    WallClock::time_point started;
    bool stopping = false;
};

// Held only for a lookup, an assignment or one pass over the few entries; nothing is called out
// and nothing thrown under it.
struct Table {
    std::mutex lock;
    std::map<RenderJobs::Id, Entry> entries;  // in the order the renders began
    RenderJobs::Id nextId = 1;
};

Table& table() {
    static auto* shared = new Table;  // lives as long as the process, renders may end during exit
    return *shared;
}

}  // namespace

RenderCancelled::RenderCancelled(std::string kind) : MCPToolError("the " + kind + " was stopped"), kind_(std::move(kind)) {}

RenderJobs::Id RenderJobs::begin(const std::string& kind) {
    const auto started = now();
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const Id id = t.nextId++;
    t.entries.emplace(id, Entry{kind, started, false});
    return id;
}

void RenderJobs::end(Id id) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.entries.erase(id);
}

std::vector<std::string> RenderJobs::stop(const std::optional<std::string>& kind) {
    std::set<std::string> marked;
    {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto& [id, entry] : t.entries) {
            const bool selected = !kind || entry.kind == *kind || (*kind == "stems" && entry.kind == "bounce");
            if (!selected) continue;
            entry.stopping = true;
            marked.insert(entry.kind);
        }
    }
    return {marked.begin(), marked.end()};
}

std::vector<RenderJobs::Row> RenderJobs::running() {
    const auto current = now();
    std::vector<Row> rows;
    {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        for (const auto& [id, entry] : t.entries) {
            const double seconds = std::chrono::duration<double>(current - entry.started).count();
            rows.push_back({entry.kind, std::round(seconds * 10) / 10, entry.stopping});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.kind < b.kind; });
    return rows;
}

void throwIfRenderStopped(RenderJobs::Id id) {
    std::optional<std::string> stoppedKind;
    {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        const auto found = t.entries.find(id);
        if (found != t.entries.end() && found->second.stopping) stoppedKind = found->second.kind;
    }
    if (stoppedKind) throw RenderCancelled(*stoppedKind);
}

}  // namespace tl
