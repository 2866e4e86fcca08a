#include "mcp/AgentActivityLog.h"

#include <QUuid>

#include "mcp/GraphemeText.h"
#include "platform/NumberText.h"

namespace tl {
namespace {

constexpr size_t kValueLimit = 48;
constexpr size_t kSummaryLimit = 120;
const std::string kEllipsis = "\u2026";

// The last component as a path routine gives it: trailing slashes ignored, "/" for the root.
std::string lastPathComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    const size_t slash = path.rfind('/', end);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

std::string clipped(const std::string& text, size_t limit) {
    if (graphemeCount(text) <= limit) return text;
    return graphemePrefix(text, limit - 3) + kEllipsis;
}

std::string renderValue(const nlohmann::json& value) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        if (text.find('/') != std::string::npos) text = lastPathComponent(text);
        return clipped(text, kValueLimit);
    }
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_float()) return shortestNumberText(value.get<double>());
    if (value.is_array()) return "[" + std::to_string(value.size()) + " items]";
    return kEllipsis;
}

}  // namespace

AgentActivityLog& AgentActivityLog::shared() {
    static auto* log = new AgentActivityLog;  // lives as long as the process
    return *log;
}

void AgentActivityLog::append(const std::string& source, const std::string& tool, const std::string& summary, bool ok,
                              int64_t durationMs) {
    Event event;
    event.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    event.time = now();
    event.source = source;
    event.tool = tool;
    event.summary = summary;
    event.ok = ok;
    event.durationMs = durationMs;
    events_.push_back(std::move(event));
    if (events_.size() > cap) events_.erase(events_.begin(), events_.begin() + static_cast<long>(events_.size() - cap));
}

std::string agentArgumentSummary(const nlohmann::json& arguments) {
    if (!arguments.is_object() || arguments.empty()) return {};
    std::string joined;
    for (const auto& [key, value] : arguments.items()) {  // an object's keys come sorted
        if (!joined.empty()) joined += ", ";
        joined += key + ": " + renderValue(value);
    }
    return clipped(joined, kSummaryLimit);
}

}  // namespace tl
