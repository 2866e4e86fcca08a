#include "mcp/AgentHistory.h"

#include <fcntl.h>
#include <unistd.h>

#include <QUuid>
#include <condition_variable>

#include "mcp/GraphemeText.h"
#include "platform/DateText.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr size_t kResultLimit = 8000;
constexpr size_t kErrorLimit = 2000;

Queue& historyQueue() { return Queue::named("Tonalith.AgentHistory"); }

// The arguments as their JSON form; an empty object when they are not an object or cannot be
// written as JSON (text that is not UTF-8).
nlohmann::json normalizedArguments(const nlohmann::json& arguments) {
    if (!arguments.is_object()) return nlohmann::json::object();
    try {
        (void)arguments.dump();
        return arguments;
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// One open, seek to the end, write and close; every failure only means the line is lost.
void appendLine(const std::filesystem::path& file, const std::string& line) {
    makeFolders(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string data = line + "\n";
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

AgentHistory::AgentHistory()
    : session_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString()) {}

AgentHistory& AgentHistory::shared() {
    static auto* history = new AgentHistory;  // lives as long as the process
    return *history;
}

void AgentHistory::setHistoryFolder(std::filesystem::path folder) {
    std::lock_guard<std::mutex> guard(lock_);
    folder_ = std::move(folder);
}

std::optional<std::filesystem::path> AgentHistory::historyFolder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return folder_;
}

std::string AgentHistory::dayName(WallClock::time_point time) { return localDateText(time, "%Y-%m-%d"); }

void AgentHistory::record(const std::string& source, const std::optional<std::string>& client, const std::string& tool,
                          const nlohmann::json& arguments, bool ok, int64_t durationMs,
                          const std::optional<std::string>& result, const std::optional<std::string>& error) {
    const auto at = now();
    historyQueue().async([this, at, source, client, tool, args = normalizedArguments(arguments), ok, durationMs, result,
                          error] {
        ++seq_;
        nlohmann::json line = {{"seq", seq_}, {"t", iso8601Text(at)}, {"session", session_}, {"source", source},
                               {"tool", tool},  {"args", args},           {"ok", ok},            {"ms", durationMs}};
        if (client && !client->empty()) line["client"] = *client;
        if (result) {
            const size_t length = graphemeCount(*result);
            if (length <= kResultLimit) {
                line["result"] = *result;
            } else {
                line["result"] = graphemePrefix(*result, kResultLimit);
                line["resultTruncated"] = true;
                line["resultChars"] = length;
            }
        }
        if (error && !error->empty()) line["error"] = graphemePrefix(*error, kErrorLimit);
        std::string text;
        try {
            text = writeJson(line, JsonStyle{.escapeSlash = true});
        } catch (const std::exception&) {
            return;  // text that cannot be written as JSON (invalid UTF-8): the line is dropped
        }
        const auto folder = historyFolder();
        if (!folder) return;
        appendLine(*folder / (dayName(at) + ".jsonl"), text);
    });
}

bool AgentHistory::flush(double timeoutSeconds) {
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    historyQueue().async([state, done] {
        std::lock_guard<std::mutex> guard(state->first);
        *done = true;
        state->second.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->first);
    return state->second.wait_for(guard, std::chrono::duration<double>(timeoutSeconds), [&] { return *done; });
}

}  // namespace tl
