#include "mcp/HistoryTools.h"

#include <limits>
#include <map>

#include "mcp/AgentActivityLog.h"
#include "mcp/AgentHistory.h"
#include "mcp/AgentHistoryQuery.h"
#include "platform/HostClock.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"

using nlohmann::json;

namespace tl {
namespace {

constexpr int64_t kReplayCap = 5000;

const char* const kHistoryDescription =
    "What the agents did: the append-only record of every tool call \u2014 one line each with the time, the client, "
    "the tool, its arguments, whether it worked, how long it took, the reply (an image as its size, text to 8 KB) "
    "and, for a call about a project, the project and whether the step changed it. Kept per day in "
    "~/Documents/Tonalith/History/<day>.jsonl and per project in <project>.tlproject/History/actions.jsonl. Filter "
    "by project, day ('all' for every day), tool, client, source (external | vessa | vessa-local | replay), since "
    "(ISO time), ok. Returns the last `limit` matching lines (default 50), oldest first, each with n \u2014 its place "
    "in its file \u2014 which history_replay takes.";

const char* const kReplayDescription =
    "Re-create the steps: run the calls the history holds again, in order, with the arguments as recorded \u2014 a "
    "project's own record (project) or a day's (day). Only calls that worked are replayed; history and "
    "history_replay never are. from / to bound the lines by n (as history reports them); tools keeps only those "
    "tools; skip leaves some out. dry: true lists the steps without running them. Stops at the first failure "
    "unless continue: true. Every replayed call is recorded again, source 'replay'.";

const char* const kNoRecord = "say which record: project (a title or path) or day (YYYY-MM-DD)";
const char* const kUnverifiedNote =
    "these lines carry no valid signature of this installation's history key (recorded by another installation, "
    "changed since, or recorded in an earlier session while no Secret Service kept the key), so they were not "
    "replayed";

json property(const char* type, const char* description) { return {{"type", type}, {"description", description}}; }

json listProperty(const char* description) {
    json p = property("array", description);
    p["items"] = {{"type", "string"}};
    return p;
}

json historySchema() {
    return {{"type", "object"},
            {"properties",
             {{"project", property("string", "a project title or .tlproject path: that project's own record")},
              {"day", property("string", "YYYY-MM-DD for one day's file; 'all' for every day; left out: the last "
                                         "`days` days")},
              {"days", property("integer", "how many days back when no day is given (default 1: today)")},
              {"since", property("string", "ISO 8601 time; only lines after it")},
              {"tool", property("string", "one tool's calls")},
              {"client", property("string", "part of a client's name (clientInfo from the MCP handshake)")},
              {"source", property("string", "external | vessa | vessa-local | replay")},
              {"ok", property("boolean", "true: only calls that worked")},
              {"limit", property("integer", "how many lines (default 50, up to 500)")}}}};
}

json replaySchema() {
    return {{"type", "object"},
            {"properties",
             {{"project", property("string", "a project title or .tlproject path: replay its record")},
              {"day", property("string", "YYYY-MM-DD: replay that day's file instead")},
              {"from", property("integer", "first line to replay (n, 1-based)")},
              {"to", property("integer", "last line to replay (n)")},
              {"tools", listProperty("only these tools")},
              {"skip", listProperty("leave these tools out")},
              {"client", property("string", "only one client's calls")},
              {"dry", property("boolean", "true: list the steps, run nothing")},
              {"continue", property("boolean", "true: keep going past a failed step")}}}};
}

std::string reply(const json& object) { return writeJson(object, JsonStyle{.escapeSlash = true}); }

std::string textOr(const json& line, const char* key, const std::string& fallback) {
    const auto value = line.find(key);
    return value != line.end() && value->is_string() ? value->get<std::string>() : fallback;
}

int64_t lineNumber(const json& line) {
    const auto n = line.find("n");
    return n != line.end() && n->is_number_integer() ? n->get<int64_t>() : 0;
}

std::optional<int64_t> integerArgument(const json& arguments, const char* key) {
    const auto value = arguments.find(key);
    if (value == arguments.end()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const uint64_t n = value->get<uint64_t>();
        return n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(n);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    return std::nullopt;
}

bool booleanArgument(const json& arguments, const char* key) {
    const auto value = arguments.find(key);
    return value != arguments.end() && value->is_boolean() && value->get<bool>();
}

// The texts of a list of texts; empty for anything else (a list holding one non-text included).
std::set<std::string> textSet(const json& arguments, const char* key) {
    const auto value = arguments.find(key);
    if (value == arguments.end() || !value->is_array()) return {};
    std::set<std::string> texts;
    for (const auto& element : *value) {
        if (!element.is_string()) return {};
        texts.insert(element.get<std::string>());
    }
    return texts;
}

const char* const kClippedStep =
    "its arguments were too large to record whole and the record keeps only their first part, so this call is "
    "not run again from it";

json stepSummary(const json& line) {
    const auto args = line.find("args");
    json summary = {{"n", lineNumber(line)},
                    {"tool", textOr(line, "tool", "")},
                    {"args", args != line.end() ? *args : json::object()},
                    {"t", textOr(line, "t", "")}};
    if (AgentHistory::argumentsClipped(line)) summary["argsTruncated"] = true;
    return summary;
}

std::string capNote(int64_t matched) {
    return "the range holds " + std::to_string(matched) +
           " steps; only 5,000 run at once \u2014 call again from where this one stops";
}

}  // namespace

const std::set<std::string>& neverReplayed() {
    static const std::set<std::string> tools = {"history", "history_replay"};
    return tools;
}

bool replayKeeps(const json& line, int64_t from, int64_t to, const std::set<std::string>& tools,
                 const std::set<std::string>& skip) {
    const int64_t n = lineNumber(line);
    if (n < from || n > to) return false;
    const std::string tool = textOr(line, "tool", "");
    if (skip.count(tool)) return false;
    if (!tools.empty() && !tools.count(tool)) return false;
    const auto source = line.find("source");
    return !(source != line.end() && source->is_string() && source->get_ref<const std::string&>() == "replay");
}

std::string runHistoryTool(const MCPArguments& arguments) {
    auto& history = AgentHistory::shared();
    const AgentHistory::Query query = history.queryFromArguments(arguments);
    const AgentHistory::QueryResult found = history.query(query);
    std::map<std::string, int64_t> byTool, byClient;
    for (const auto& line : found.lines) {
        ++byTool[textOr(line, "tool", "?")];
        ++byClient[textOr(line, "client", textOr(line, "source", "?"))];
    }
    json files = json::array();
    for (const auto& file : found.files) files.push_back(file.string());
    const auto folder = history.historyFolder();
    json answer = {{"lines", found.lines},
                   {"count", found.lines.size()},
                   {"matched", found.matched},
                   {"files", std::move(files)},
                   {"folder", folder ? folder->string() : std::string()},
                   {"byTool", byTool},
                   {"byClient", byClient}};
    if (query.project) answer["project"] = query.project->string();
    if (found.lines.empty()) {
        answer["note"] = query.project ? "nothing recorded for this project yet \u2014 a call that names it, or made "
                                         "while it is open, is recorded"
                                       : "nothing recorded for that query";
    }
    return reply(answer);
}

std::string runReplayTool(const MCPArguments& arguments, const ToolFinder& findTool,
                          const std::function<bool()>& cancelled) {
    auto& history = AgentHistory::shared();
    AgentHistory::Query query = history.queryFromArguments(arguments);
    query.okOnly = true;
    query.limit = kReplayCap;
    if (!query.project && !query.day) throw MCPToolError(kNoRecord);

    const int64_t from = integerArgument(arguments, "from").value_or(1);
    const int64_t to = integerArgument(arguments, "to").value_or(std::numeric_limits<int64_t>::max());
    const std::set<std::string> tools = textSet(arguments, "tools");
    std::set<std::string> skip = textSet(arguments, "skip");
    skip.insert(neverReplayed().begin(), neverReplayed().end());
    query.keep = [=](const json& line) { return replayKeeps(line, from, to, tools, skip); };

    AgentHistory::QueryResult found = history.query(query);
    std::vector<json> selected = std::move(found.lines);
    std::optional<std::string> capped;
    if (found.matched > kReplayCap) {
        capped = capNote(found.matched);
        query.limit = std::numeric_limits<int64_t>::max();
        selected = history.query(query).lines;
        selected.resize(static_cast<size_t>(kReplayCap));
    }

    // Only lines this installation signed are steps; the rest are named in the reply.
    std::vector<json> steps;
    json unverified = json::array();
    for (auto& line : selected) {
        if (AgentHistory::lineIsSigned(line)) steps.push_back(std::move(line));
        else unverified.push_back(lineNumber(line));
    }
    const auto addUnverified = [&](json& answer) {
        if (!unverified.empty())
            answer["unverified"] = {{"count", unverified.size()}, {"lines", unverified}, {"note", kUnverifiedNote}};
        if (capped) answer["capped"] = *capped;
    };

    if (booleanArgument(arguments, "dry")) {
        json summaries = json::array();
        for (const auto& step : steps) summaries.push_back(stepSummary(step));
        json answer = {{"dry", true},
                       {"steps", std::move(summaries)},
                       {"count", steps.size()},
                       {"note", steps.empty() ? "no replayable steps in that range (only calls that worked are "
                                                "replayed; replays themselves are not)"
                                              : "nothing ran; call again without dry to run these"}};
        addUnverified(answer);
        return reply(answer);
    }

    const bool cont = booleanArgument(arguments, "continue");
    json results = json::array();
    int64_t failed = 0;
    std::optional<int64_t> stoppedAt;
    bool stoppedByStop = false;
    for (const auto& step : steps) {
        const int64_t n = lineNumber(step);
        if (cancelled && cancelled()) {
            stoppedAt = n;
            stoppedByStop = true;
            break;
        }
        const std::string name = textOr(step, "tool", "");
        const auto stored = step.find("args");
        const json args = stored != step.end() && stored->is_object() ? *stored : json::object();
        // Running a call with part of its arguments would do something nobody asked for.
        const bool clipped = AgentHistory::argumentsClipped(step);
        const std::optional<MCPTool> tool = !clipped && findTool ? findTool(name) : std::nullopt;
        if (clipped || !tool || !tool->handler) {
            results.push_back({{"n", n}, {"tool", name}, {"ok", false}, {"error", clipped ? kClippedStep : "no such tool now"}});
            ++failed;
            if (!cont) {
                stoppedAt = n;
                break;
            }
            continue;
        }
        const uint64_t start = hostTimeNanos();
        const auto mark = history.mark(args);
        std::optional<std::string> text;
        std::string message;
        try {
            TaskContextScope author(TaskContext{"agent:replay:" + name});
            text = tool->handler(args);
        } catch (...) {
            message = toolFailureMessage(std::current_exception());
        }
        const auto ms = static_cast<int64_t>((hostTimeNanos() - start) / 1000000);
        if (text) {
            AgentActivityLog::shared().recordAgentToolCall("replay", "history_replay", name, args, true, ms,
                                                           std::nullopt, text, mark);
            results.push_back({{"n", n}, {"tool", name}, {"ok", true}, {"ms", ms}});
            continue;
        }
        AgentActivityLog::shared().recordAgentToolCall("replay", "history_replay", name, args, false, ms, message,
                                                       std::nullopt, mark);
        results.push_back({{"n", n}, {"tool", name}, {"ok", false}, {"ms", ms}, {"error", message}});
        ++failed;
        if (!cont) {
            stoppedAt = n;
            break;
        }
    }

    json answer = {{"ran", results.size()}, {"failed", failed}, {"of", steps.size()}, {"steps", std::move(results)}};
    if (stoppedAt) {
        answer["stoppedAt"] = *stoppedAt;
        answer["note"] = stoppedByStop ? "stopped by Stop before step " + std::to_string(*stoppedAt) +
                                             "; the steps before it ran"
                                       : std::string("stopped at the first failure; continue: true runs past one");
    }
    addUnverified(answer);
    return reply(answer);
}

MCPToolList historyTools(ToolFinder findTool) {
    MCPToolList tools;
    tools.push_back(MCPTool{"history", kHistoryDescription, historySchema(),
                            [](const MCPArguments& arguments) { return runHistoryTool(arguments); }});
    tools.push_back(MCPTool{"history_replay", kReplayDescription, replaySchema(),
                            [findTool = std::move(findTool)](const MCPArguments& arguments) {
                                return runReplayTool(arguments, findTool);
                            }});
    return tools;
}

}  // namespace tl
