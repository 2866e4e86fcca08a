#include "mcp/AgentActivityLog.h"

#include <QUuid>
#include <map>
#include <mutex>

#include "mcp/GraphemeText.h"
#include "platform/DateText.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "platform/NumberText.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

constexpr size_t kValueLimit = 48;
constexpr size_t kSummaryLimit = 120;
constexpr size_t kErrorLimit = 200;
const std::string kEllipsis = "\u2026";

std::mutex configurationLock;
std::optional<fs::path> configuredFile;
std::function<void(const std::string&)> usageCounter;

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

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

// One stored event; nothing when a key is missing or has the wrong type.
std::optional<AgentActivityLog::Event> decodeEvent(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> const std::string* {
        const auto value = object.find(key);
        return value != object.end() && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
    };
    const std::string* time = text("time");
    const std::string* source = text("source");
    const std::string* tool = text("tool");
    const std::string* summary = text("summary");
    const auto ok = object.find("ok");
    const auto duration = object.find("durationMs");
    if (!time || !source || !tool || !summary || ok == object.end() || !ok->is_boolean() ||
        duration == object.end() || !(duration->is_number_integer()))
        return std::nullopt;
    const auto when = parseIso8601(*time);
    if (!when) return std::nullopt;
    return AgentActivityLog::Event{newId(), *when, *source, *tool, *summary, ok->get<bool>(),
                                   duration->get<int64_t>()};
}

}  // namespace

struct AgentActivityLog::Observers {
    std::mutex lock;
    uint64_t next = 1;
    std::map<uint64_t, std::function<void()>> callbacks;
};

void AgentActivityLog::setActivityFile(fs::path file) {
    std::lock_guard<std::mutex> guard(configurationLock);
    configuredFile = std::move(file);
}

void AgentActivityLog::setUsageCounter(std::function<void(const std::string&)> count) {
    std::lock_guard<std::mutex> guard(configurationLock);
    usageCounter = std::move(count);
}

AgentActivityLog& AgentActivityLog::shared() {
    static auto* log = [] {
        std::optional<fs::path> file;
        {
            std::lock_guard<std::mutex> guard(configurationLock);
            file = configuredFile;
        }
        return new AgentActivityLog(file);  // lives as long as the process
    }();
    return *log;
}

AgentActivityLog::AgentActivityLog(std::optional<fs::path> file)
    : file_(std::move(file)), observers_(std::make_shared<Observers>()) {
    load();
}

AgentActivityLog::~AgentActivityLog() = default;

Observation AgentActivityLog::observe(std::function<void()> willChange) {
    std::lock_guard<std::mutex> guard(observers_->lock);
    const uint64_t id = observers_->next++;
    observers_->callbacks[id] = std::move(willChange);
    std::weak_ptr<Observers> weak = observers_;
    return Observation([weak, id] {
        if (auto observers = weak.lock()) {
            std::lock_guard<std::mutex> guard(observers->lock);
            observers->callbacks.erase(id);
        }
    });
}

void AgentActivityLog::willChange() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard<std::mutex> guard(observers_->lock);
        for (const auto& [id, callback] : observers_->callbacks) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) callback();
}

void AgentActivityLog::append(const std::string& source, const std::string& tool, const std::string& summary, bool ok,
                              int64_t durationMs) {
    const auto at = now();
    willChange();
    events_.push_back(Event{newId(), at, source, tool, summary, ok, durationMs});
    if (events_.size() > cap) events_.erase(events_.begin(), events_.begin() + static_cast<long>(events_.size() - cap));
    ++totalCalls_;
    if (source == "external") lastExternal_ = at;
    scheduleSave();
}

void AgentActivityLog::scheduleSave() {
    if (saveScheduled_) return;
    saveScheduled_ = true;
    std::weak_ptr<int> alive = alive_;
    afterOnMain(saveDelay, [this, alive] {
        if (alive.expired()) return;
        saveScheduled_ = false;
        save();
    });
}

void AgentActivityLog::save() {
    if (!file_) return;
    Queue::named("Tonalith.AgentActivityLog.save").async([events = events_, file = *file_] {
        makeFolders(file.parent_path());  // a failure shows in the write below
        nlohmann::json list = nlohmann::json::array();
        for (const auto& event : events) {
            list.push_back({{"time", iso8601Text(event.time)},
                            {"source", event.source},
                            {"tool", event.tool},
                            {"summary", event.summary},
                            {"ok", event.ok},
                            {"durationMs", event.durationMs}});
        }
        try {
            writeFileAtomically(file, writeJson(list, JsonStyle{.escapeSlash = true}));
        } catch (const std::exception&) {
            // The list stays in memory and the next save tries again.
        }
    });
}

void AgentActivityLog::load() {
    if (!file_) return;
    const auto bytes = readWholeFile(*file_);
    if (!bytes) return;
    const auto parsed = parseJson(*bytes);
    if (!parsed || !parsed->is_array()) return;
    std::vector<Event> events;
    for (const auto& object : *parsed) {
        auto event = decodeEvent(object);
        if (!event) return;  // one undecodable event leaves the whole list empty
        events.push_back(std::move(*event));
    }
    if (events.size() > cap) events.erase(events.begin(), events.end() - static_cast<long>(cap));
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->source == "external") {
            lastExternal_ = event->time;
            break;
        }
    }
    events_ = std::move(events);
}

std::string AgentActivityLog::eventSummary(const nlohmann::json& arguments, bool ok,
                                           const std::optional<std::string>& error) {
    std::string summary = agentArgumentSummary(arguments);
    if (!ok && error && !error->empty()) {
        if (!summary.empty()) summary += " ";
        summary += "\u2014 " + graphemePrefix(*error, kErrorLimit);
    }
    return summary;
}

void AgentActivityLog::recordAgentToolCall(const std::string& source, const std::string& client,
                                           const std::string& tool, const nlohmann::json& arguments, bool ok,
                                           int64_t durationMs, const std::optional<std::string>& error,
                                           const std::optional<std::string>& result,
                                           const AgentHistory::MarkPtr& mark) {
    std::function<void(const std::string&)> count;
    {
        std::lock_guard<std::mutex> guard(configurationLock);
        count = usageCounter;
    }
    if (count) count("tool." + tool);
    AgentHistory::shared().record(mark, source, client, tool, arguments, ok, durationMs, result, error);
    const std::string summary = eventSummary(arguments, ok, error);
    std::weak_ptr<int> alive = alive_;
    onMain([this, alive, source, tool, summary, ok, durationMs] {
        if (!alive.expired()) append(source, tool, summary, ok, durationMs);
    });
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
