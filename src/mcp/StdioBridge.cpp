#include "mcp/StdioBridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "mcp/StdioBridgeHttp.h"
#include "platform/LocalPeerOwner.h"
#include "platform/ChildProcess.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"


namespace tl {
namespace {

using json = nlohmann::json;
using Kind = MCPBridgeRunner::Delivery::Kind;

constexpr std::string_view kBridgePing = R"({"jsonrpc":"2.0","id":"bridge-ping","method":"ping"})";
constexpr std::string_view kToolListChanged = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
constexpr std::string_view kStartFailure = "Tonalith did not start\n";
constexpr std::string_view kForeignPort =
    "Tonalith's port is held by another account on this Mac \u2014 nothing was sent\n";

constexpr const char* kForeignPortReply =
    "Tonalith's port is held by another account on this Mac \u2014 nothing was sent. Quit what holds it, then "
    "open Tonalith.";
constexpr const char* kLostReply =
    "Tonalith stopped answering during this call \u2014 it may have run. Check before asking again.";
constexpr const char* kUnreachableReply = "Tonalith is not reachable \u2014 is the app running?";

std::string otherProgramReply(uint16_t port) {
    return "port " + std::to_string(port) +
           " is held by another program, not Tonalith \u2014 nothing was sent. Quit that program, then open Tonalith.";
}

// How long a started program that never answered has to go after SIGTERM before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

void stopProcess(int pid) {
    if (pid <= 0 || processGone(pid)) return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (!processGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!processGone(pid)) ::kill(pid, SIGKILL);
}

constexpr int kMaxRequestsInFlight = 8;

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t value = 0, minimum = 0;
        if (c >= 0xC2 && c <= 0xDF) length = 2, value = c & 0x1F, minimum = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, value = c & 0x0F, minimum = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, value = c & 0x07, minimum = 0x10000;
        else return false;
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<json> parseObject(std::string_view text) {
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

bool hasID(const std::optional<json>& request) { return request && request->contains("id"); }

std::string errorReply(const json& id, int code, const std::string& message) {
    return writeJson(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

std::string resultReply(const json& id, json result) {
    return writeJson(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

// The -32000 reply with this message for a request with an id; nothing otherwise.
std::optional<std::string> failureReply(const std::optional<json>& request, const char* message) {
    if (!hasID(request)) return std::nullopt;
    return errorReply(request->at("id"), -32000, message);
}

std::string refusalReply(std::string_view line) {
    const auto request = parseObject(line);
    if (!hasID(request)) return {};
    return errorReply(request->at("id"), -32001, kForeignPortReply);
}

std::string_view trimmedLine(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) bytes.remove_prefix(static_cast<size_t>(written));
        else if (written < 0 && errno == EINTR) continue;
        else return;   // the reader has gone; nothing else can be told
    }
}

// Lines of standard input, each without its newline; a last line without one still counts.
class StandardInputLines {
public:
    std::optional<std::string> next() {
        for (;;) {
            const size_t newline = buffer_.find('\n', scanned_);
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                std::string line = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            char chunk[65536];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got > 0) buffer_.append(chunk, static_cast<size_t>(got));
            else if (got < 0 && errno == EINTR) continue;
            else ended_ = true;
        }
    }

private:
    std::string buffer_;
    size_t scanned_ = 0;
    bool ended_ = false;
};

// Starts the program detached, in a session of its own, with its standard streams on /dev/null:
// the bridge's own streams are the agent's pipes, which the program must neither write into nor
// keep open after the bridge has ended.
}  // namespace

std::filesystem::path MCPBridgeRunner::defaultCacheFile() {
    std::filesystem::path caches = folders::userCaches();
    if (caches.empty()) caches = folders::temporary();
    return caches / "Tonalith" / "mcp-bridge.json";
}

std::optional<std::filesystem::path> MCPBridgeRunner::ownExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

int MCPBridgeRunner::runBridge(MCPBridgeOptions options) { return MCPBridgeRunner(std::move(options)).run(); }

MCPBridgeRunner::MCPBridgeRunner(MCPBridgeOptions options) : options_(std::move(options)) {
    if (options_.cacheFile.empty()) options_.cacheFile = defaultCacheFile();
    if (!options_.readLine) {
        auto lines = std::make_shared<StandardInputLines>();
        options_.readLine = [lines] { return lines->next(); };
    }
    if (!options_.writeOutput) options_.writeOutput = [](std::string_view text) { writeAll(STDOUT_FILENO, text); };
    if (!options_.writeError) options_.writeError = [](std::string_view text) { writeAll(STDERR_FILENO, text); };
    if (!options_.launchApp) {
        // The started process is remembered so that one that never answers can be stopped.
        auto started = std::make_shared<std::atomic<int>>(0);
        options_.launchApp = [started] {
            const auto program = ownExecutable();
            const auto pid = program ? startDetachedProcess({program->string()}) : std::nullopt;
            if (pid) *started = *pid;
            return pid.has_value();
        };
        if (!options_.stopApp) options_.stopApp = [started] { stopProcess(started->exchange(0)); };
    }
    if (!options_.stopApp) options_.stopApp = [] {};
    if (!options_.portOwner) options_.portOwner = localListenerUserID;
    if (!options_.currentUserID) options_.currentUserID = [] { return static_cast<int64_t>(::getuid()); };
}

int MCPBridgeRunner::run() {
    {
        std::lock_guard guard(state_.lock);
        state_.cache = loadCache();
        if (state_.cache) {
            const auto build = state_.cache->find("build");
            state_.stale = build == state_.cache->end() || !build->is_string() ||
                           build->get_ref<const std::string&>() != options_.build;
        }
    }
    if (!state_.cache) {
        const Obstacle obstacle = ensureAppRunning();
        if (obstacle != Obstacle::none) {
            writeErrorText(kStartFailure);
            return answerEveryRequestWith(obstacle);
        }
    }

    // Requests with an id travel on threads of their own, at most eight at once; the shared
    // counter outlives this frame's wait, so a finishing thread never touches a dead frame.
    struct Flight {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;
    };
    auto flight = std::make_shared<Flight>();

    while (auto line = options_.readLine()) {
        if (line->empty()) continue;
        const std::optional<json> request = parseObject(*line);
        std::string method;
        if (request) {
            const auto found = request->find("method");
            if (found != request->end() && found->is_string()) method = found->get<std::string>();
        }
        // Non-objects, initialize and notifications keep their place in the stream.
        if (!request || method == "initialize" || request->empty() || !request->contains("id")) {
            handleLine(*line, request, method);
            continue;
        }
        {
            std::unique_lock guard(flight->lock);
            flight->changed.wait(guard, [&] { return flight->count < kMaxRequestsInFlight; });
            ++flight->count;
        }
        try {
            std::thread([this, flight, line = *line, request, method] {
                handleLine(line, request, method);
                std::lock_guard guard(flight->lock);
                --flight->count;
                flight->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: answer it here rather than drop it.
            {
                std::lock_guard guard(flight->lock);
                --flight->count;
            }
            handleLine(*line, request, method);
        }
    }
    std::unique_lock guard(flight->lock);
    flight->changed.wait(guard, [&] { return flight->count == 0; });
    return 0;
}

int MCPBridgeRunner::answerEveryRequestWith(Obstacle obstacle) {
    // The agent waits for an answer to each request it sent: it hears why, not a closed pipe.
    while (auto line = options_.readLine()) {
        if (line->empty()) continue;
        if (auto reply = obstacleReply(obstacle, parseObject(*line))) writeLine(*reply);
    }
    return 1;
}

std::optional<std::string> MCPBridgeRunner::obstacleReply(Obstacle obstacle, const std::optional<json>& request) const {
    if (!hasID(request)) return std::nullopt;
    switch (obstacle) {
    case Obstacle::otherAccount: return errorReply(request->at("id"), -32001, kForeignPortReply);
    case Obstacle::otherProgram: return errorReply(request->at("id"), -32000, otherProgramReply(options_.port));
    case Obstacle::none:
    case Obstacle::notStarted: break;
    }
    return errorReply(request->at("id"), -32000, kUnreachableReply);
}

std::optional<json> MCPBridgeRunner::loadCache() const {
    const auto text = readWholeFile(options_.cacheFile);
    if (!text) return std::nullopt;
    auto cache = parseObject(*text);
    if (!cache) return std::nullopt;
    const auto initialize = cache->find("initialize");
    const auto tools = cache->find("tools");
    if (initialize == cache->end() || !initialize->is_object() || tools == cache->end() || !tools->is_object())
        return std::nullopt;
    return cache;
}

void MCPBridgeRunner::handleLine(const std::string& line, const std::optional<json>& request,
                                 const std::string& method) {
    Delivery delivery = forward(line, options_.requestTimeout);
    switch (delivery.kind) {
    case Kind::reply: {
        bool notify = false;
        {
            std::lock_guard guard(state_.lock);
            updateCache(method, delivery.text);
            if (method == "tools/list") {
                state_.stale = false;
            } else if (state_.stale && method != "initialize") {
                state_.stale = false;
                notify = true;
            }
        }
        writeLine(delivery.text);
        if (notify) writeLine(kToolListChanged);
        return;
    }
    case Kind::refused: writeLine(delivery.text); return;
    case Kind::lost:
        if (auto reply = failureReply(request, kLostReply)) writeLine(*reply);
        return;
    case Kind::notSent: break;
    }

    // Nothing listens: a notification for a stopped program is dropped and does not start it.
    if (!hasID(request)) return;
    std::optional<std::string> local;
    {
        std::lock_guard guard(state_.lock);
        local = localAnswer(method, *request);
    }
    if (local) {
        writeLine(*local);
        return;
    }
    if (const Obstacle obstacle = ensureAppRunning(); obstacle != Obstacle::none) {
        writeLine(*obstacleReply(obstacle, request));
        return;
    }
    // Sent once more after the start-up; this answer does not go into the cache.
    delivery = forward(line, options_.requestTimeout);
    switch (delivery.kind) {
    case Kind::reply: {
        bool wasStale = false;
        {
            std::lock_guard guard(state_.lock);
            wasStale = state_.stale;
            state_.stale = false;
        }
        writeLine(delivery.text);
        if (wasStale) writeLine(kToolListChanged);
        return;
    }
    case Kind::refused: writeLine(delivery.text); return;
    case Kind::notSent: writeLine(*failureReply(request, kUnreachableReply)); return;
    case Kind::lost: writeLine(*failureReply(request, kLostReply)); return;
    }
}

MCPBridgeRunner::Delivery MCPBridgeRunner::forward(const std::string& line, std::chrono::milliseconds timeout) {
    const int64_t owner = options_.portOwner(options_.port);
    if (owner == -1) return {Kind::notSent, {}};
    if (owner == -2 || (owner >= 0 && owner != options_.currentUserID())) {
        writeErrorText(kForeignPort);
        return {Kind::refused, refusalReply(line)};
    }
    LoopbackPostResult answer = postToLoopback(options_.port, "/mcp", line, timeout);
    switch (answer.kind) {
    case LoopbackPostResult::Kind::answered:
        if (isValidUtf8(answer.body)) return {Kind::reply, std::move(answer.body)};
        return {Kind::lost, {}};
    case LoopbackPostResult::Kind::notConnected: return {Kind::notSent, {}};
    case LoopbackPostResult::Kind::lost: break;
    }
    return {Kind::lost, {}};
}

std::optional<std::string> MCPBridgeRunner::localAnswer(const std::string& method, const json& request) const {
    const json& id = request.at("id");
    const auto cached = [&](const char* key) -> const json* {
        if (!state_.cache) return nullptr;
        const auto found = state_.cache->find(key);
        return found != state_.cache->end() && found->is_object() ? &*found : nullptr;
    };
    if (method == "ping") return resultReply(id, json::object());
    if (method == "initialize") {
        const json* initialize = cached("initialize");
        if (!initialize) return std::nullopt;
        json result = *initialize;
        // The agent hears back the protocol version it asked for.
        const auto params = request.find("params");
        if (params != request.end() && params->is_object()) {
            const auto version = params->find("protocolVersion");
            if (version != params->end() && version->is_string()) result["protocolVersion"] = *version;
        }
        return resultReply(id, std::move(result));
    }
    if (method == "tools/list") {
        const json* tools = cached("tools");
        if (!tools) return std::nullopt;
        return resultReply(id, *tools);
    }
    if (method == "prompts/list") return resultReply(id, json{{"prompts", json::array()}});
    if (method == "resources/list") return resultReply(id, json{{"resources", json::array()}});
    if (method == "tools/call") return std::nullopt;
    return errorReply(id, -32601, "Method not found: " + method);
}

void MCPBridgeRunner::updateCache(const std::string& method, const std::string& answer) {
    if (method != "initialize" && method != "tools/list") return;
    const auto parsed = parseObject(answer);
    if (!parsed) return;
    const auto result = parsed->find("result");
    if (result == parsed->end() || !result->is_object()) return;
    if (!state_.cache) state_.cache = json::object();
    json& cache = *state_.cache;
    cache["build"] = options_.build;
    cache[method == "initialize" ? "initialize" : "tools"] = *result;
    const auto complete = [&](const char* key) { return cache.contains(key) && cache[key].is_object(); };
    if (!complete("initialize") || !complete("tools")) return;
    try {
        makeFolders(options_.cacheFile.parent_path());
        writeFileAtomically(options_.cacheFile, writeJson(cache));
    } catch (const std::exception&) {
        // The cache only saves a start-up next time; the answers in memory stand either way.
    }
}

MCPBridgeRunner::Delivery MCPBridgeRunner::ping() { return forward(std::string(kBridgePing), options_.pingTimeout); }

namespace {

bool showsRunning(const MCPBridgeRunner::Delivery& answer) {
    return answer.kind == Kind::reply && answer.text.find("bridge-ping") != std::string::npos &&
           answer.text.find("\"error\"") == std::string::npos;
}

}  // namespace

MCPBridgeRunner::Obstacle MCPBridgeRunner::ensureAppRunning() {
    // What holds the port when it is not the program: refused means another account; an answer
    // that is not the program's, or none, means another program of this account.
    const auto obstacleOf = [](const Delivery& answer) {
        if (answer.kind == Kind::refused) return Obstacle::otherAccount;
        if (answer.kind == Kind::notSent) return Obstacle::notStarted;
        return Obstacle::otherProgram;
    };
    // Requests that find the program down together start it once.
    std::lock_guard launching(launchLock_);
    Delivery answer = ping();
    if (showsRunning(answer)) return Obstacle::none;
    // A copy started while something else holds the port could never take it: start none.
    if (answer.kind != Kind::notSent) return obstacleOf(answer);
    const bool started = options_.launchApp();
    std::chrono::milliseconds waited{0};
    for (;;) {
        answer = ping();
        if (showsRunning(answer) || waited >= options_.launchWait) break;
        std::this_thread::sleep_for(options_.launchPollInterval);
        waited += options_.launchPollInterval;
    }
    if (showsRunning(answer)) return Obstacle::none;
    // Started but never answering: it is stopped rather than left running without an endpoint.
    if (started) options_.stopApp();
    return obstacleOf(answer);
}

void MCPBridgeRunner::writeLine(std::string_view text) {
    const std::string_view line = trimmedLine(text);
    if (line.empty()) return;
    std::string out(line);
    out.push_back('\n');
    std::lock_guard guard(state_.lock);
    options_.writeOutput(out);
}

void MCPBridgeRunner::writeErrorText(std::string_view text) {
    std::lock_guard guard(state_.lock);
    options_.writeError(text);
}

}  // namespace tl
