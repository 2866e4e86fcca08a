#include "mcp/AgentHistory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QUuid>
#include <condition_variable>

#include "mcp/GraphemeText.h"
#include "mcp/HistoryKey.h"
#include "platform/DateText.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/OpenBeneath.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

constexpr size_t kResultLimit = 8000;
constexpr size_t kErrorLimit = 2000;
// Arguments whose JSON text is larger than this are clipped: a line stays a few kilobytes however
// large a call's arguments were (a whole file's text, a long base64 picture).
constexpr size_t kArgumentsLimit = 8000;      // bytes of compact JSON text
constexpr size_t kArgumentTextLimit = 500;    // characters kept of each text value when clipping
constexpr size_t kArgumentListLimit = 50;     // elements kept of each list when clipping
constexpr size_t kTitleLimit = 80;
constexpr auto kFlightLimit = std::chrono::seconds(120);
constexpr auto kActedWindow = std::chrono::seconds(2);
const char* const kTagKey = "hmac";

const char* const kReadOnlySuffixes[] = {"_get",       "_list",    "_status", "status", "history",
                                         "remote_log", "spectrum", "loudness", "analyze", "help",
                                         "_image",     "inbox",    "kinds",   "presets"};

Queue& historyQueue() { return Queue::named("Tonalith.AgentHistory"); }

bool endsWith(const std::string& text, std::string_view ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A path as the history names it: absolute, without "." and ".." steps or a trailing slash.
fs::path tidyPath(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path tidy = absolute.lexically_normal();
    if (!tidy.has_filename() && tidy.has_parent_path() && tidy != tidy.root_path()) tidy = tidy.parent_path();
    return tidy;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool standardIsProjectPackage(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && fs::is_regular_file(folder / "project.json", ec);
}

// The song a "project" text names, by .tlproject path or by title in the projects folder.
std::optional<fs::path> resolveProject(const std::string& text, const AgentHistory::SongServices& services) {
    if (text.empty()) return std::nullopt;
    std::string expanded = text;
    if (expanded == "~" || expanded.rfind("~/", 0) == 0) expanded = folders::home().string() + expanded.substr(1);
    const fs::path url = tidyPath(expanded);
    if (url.extension() == ".tlproject" && services.isProjectPackage(url)) return url;
    std::string title = text;
    for (char& c : title) {
        if (c == '/' || c == ':') c = '-';
    }
    title = trimmed(title);
    if (title.empty()) title = "Untitled";
    title = graphemePrefix(title, kTitleLimit);
    const auto projects = services.projectsFolder();
    if (!projects) return std::nullopt;
    const fs::path candidate = tidyPath(*projects / (title + ".tlproject"));
    if (services.isProjectPackage(candidate)) return candidate;
    return std::nullopt;
}

// The standard services, with every empty member of `given` filled in.
std::shared_ptr<const AgentHistory::SongServices> completed(AgentHistory::SongServices given) {
    auto services = std::make_shared<AgentHistory::SongServices>(std::move(given));
    if (!services->isProjectPackage) services->isProjectPackage = standardIsProjectPackage;
    if (!services->projectsFolder) services->projectsFolder = [] { return std::optional<fs::path>(); };
    if (!services->stateHash) services->stateHash = [](const fs::path&) { return std::optional<std::string>(); };
    if (!services->findProject) {
        // Holds only the members filled in above, so it never reaches back into this object.
        AgentHistory::SongServices lookup{services->isProjectPackage, services->projectsFolder, {}, {}};
        services->findProject = [lookup](const std::string& text) {
            if (auto found = resolveProject(text, lookup)) return *found;
            throw MCPToolError("no project matching '" + text +
                               "' \u2014 project_save {title} makes one (project_add_track with create: true does it "
                               "for you); project_list lists them");
        };
    }
    return services;
}

// Every text value cut to its first kArgumentTextLimit characters and every list to its first
// kArgumentListLimit elements, at any depth.
void clipValues(nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() > kArgumentTextLimit) value = graphemePrefix(text, kArgumentTextLimit);
    } else if (value.is_array()) {
        if (value.size() > kArgumentListLimit) value.erase(value.begin() + kArgumentListLimit, value.end());
        for (auto& element : value) clipValues(element);
    } else if (value.is_object()) {
        for (auto& [key, element] : value.items()) clipValues(element);
    }
}

// The canonical text a signature covers: the line without its signature, written once and read
// back, so that reading the stored line and writing it again gives the same text.
std::string canonicalText(nlohmann::json line) {
    line.erase(kTagKey);
    const auto reread = parseJson(writeJson(line, JsonStyle{.escapeSlash = true}));
    return writeJson(reread ? *reread : line, JsonStyle{.escapeSlash = true});
}

}  // namespace

// ---- marks ----

AgentHistory::Mark::Mark(AgentHistory& history, uint64_t id, std::optional<fs::path> project,
                         std::optional<std::string> sha)
    : history_(history), id_(id), project_(std::move(project)), sha_(std::move(sha)) {}

AgentHistory::Mark::~Mark() { finish(); }

void AgentHistory::Mark::finish() {
    {
        std::lock_guard<std::mutex> guard(finishLock_);
        if (!held_) return;
        held_ = false;
    }
    std::lock_guard<std::mutex> guard(history_.lock_);
    history_.flights_.erase(id_);
}

bool AgentHistory::Mark::held() const {
    std::lock_guard<std::mutex> guard(finishLock_);
    return held_;
}

// ---- the history ----

AgentHistory::AgentHistory()
    : session_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString()),
      services_(completed({})) {}

AgentHistory& AgentHistory::shared() {
    static auto* history = new AgentHistory;  // lives as long as the process
    return *history;
}

void AgentHistory::setHistoryFolder(fs::path folder) {
    std::lock_guard<std::mutex> guard(lock_);
    folder_ = std::move(folder);
}

std::optional<fs::path> AgentHistory::historyFolder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return folder_;
}

void AgentHistory::setSongServices(SongServices services) {
    auto filled = completed(std::move(services));
    std::lock_guard<std::mutex> guard(lock_);
    services_ = std::move(filled);
}

std::shared_ptr<const AgentHistory::SongServices> AgentHistory::services() const {
    std::lock_guard<std::mutex> guard(lock_);
    return services_;
}

void AgentHistory::setOpenProject(std::optional<fs::path> package) {
    if (package) package = tidyPath(*package);
    std::lock_guard<std::mutex> guard(lock_);
    openProject_ = std::move(package);
}

std::optional<fs::path> AgentHistory::openProjectURL() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::error_code ec;
    if (openProject_ && fs::exists(*openProject_ / "project.json", ec)) return openProject_;
    return std::nullopt;
}

std::optional<fs::path> AgentHistory::projectFromArguments(const nlohmann::json& arguments) const {
    if (!arguments.is_object()) return std::nullopt;
    const auto value = arguments.find("project");
    if (value == arguments.end() || !value->is_string()) return std::nullopt;
    return resolveProject(value->get<std::string>(), *services());
}

AgentHistory::MarkPtr AgentHistory::mark(const nlohmann::json& arguments) {
    auto project = projectFromArguments(arguments);
    if (!project) project = openProjectURL();
    std::optional<std::string> sha;
    if (project) sha = services()->stateHash(*project);
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t id = nextMark_++;
    flights_[id] = now();
    return MarkPtr(new Mark(*this, id, std::move(project), std::move(sha)));
}

bool AgentHistory::isReadOnlyTool(const std::string& tool) {
    for (const char* ending : kReadOnlySuffixes) {
        if (endsWith(tool, ending)) return true;
    }
    return tool.rfind("help", 0) == 0;
}

void AgentHistory::record(const MarkPtr& mark, const std::string& source, const std::optional<std::string>& client,
                          const std::string& tool, const nlohmann::json& arguments, bool ok, int64_t durationMs,
                          const std::optional<std::string>& result, const std::optional<std::string>& error) {
    const auto at = now();
    if (source != "you") {
        if (!isReadOnlyTool(tool)) {
            std::lock_guard<std::mutex> guard(lock_);
            actedAt_ = at;
        }
        if (mark) mark->finish();
    }
    const auto openNow = openProjectURL();
    std::optional<fs::path> switchedTo;
    if (mark && openNow && openNow != mark->project()) switchedTo = openNow;
    std::optional<fs::path> project = projectFromArguments(arguments);
    if (!project) project = switchedTo;
    if (!project && mark) project = mark->project();
    if (!project) project = openNow;
    std::optional<std::string> before;
    if (mark && mark->project() == project) before = mark->sha();
    historyQueue().async([this, at, source, tool, args = normalizedArguments(arguments), ok, durationMs, client,
                          result, error, project, before] {
        writeRecord(at, source, tool, args, ok, durationMs, client, result, error, project, before);
    });
}

void AgentHistory::writeRecord(WallClock::time_point at, const std::string& source, const std::string& tool,
                               const nlohmann::json& arguments, bool ok, int64_t durationMs,
                               const std::optional<std::string>& client, const std::optional<std::string>& result,
                               const std::optional<std::string>& error, const std::optional<fs::path>& project,
                               const std::optional<std::string>& before) {
    ++seq_;
    nlohmann::json line = {{"seq", seq_}, {"t", iso8601Text(at)}, {"session", session_}, {"source", source},
                           {"tool", tool}, {"ok", ok},            {"ms", durationMs}};
    line.update(argumentsSummary(arguments));
    if (client && !client->empty()) line["client"] = *client;
    if (result) line.update(resultSummary(*result));
    if (error && !error->empty()) line["error"] = graphemePrefix(*error, kErrorLimit);
    if (project) {
        line["project"] = project->string();
        const auto after = services()->stateHash(*project);
        nlohmann::json state = {{"changed", before.value_or("") != after.value_or("")}};
        if (before) state["before"] = *before;
        if (after) state["after"] = *after;
        line["state"] = std::move(state);
    }
    std::string text;
    try {
        text = signedLineText(std::move(line));
    } catch (const std::exception&) {
        return;  // no signature could be made: an unsigned line is never written
    }
    if (const auto folder = historyFolder()) appendLine(*folder, dayName(at) + ".jsonl", text);
    std::error_code ec;
    if (project && fs::exists(*project / "project.json", ec)) appendLine(*project, kProjectRecord, text);
}

void AgentHistory::appendLine(const fs::path& folder, const fs::path& relative, const std::string& text) const {
    // Opened step by step below the folder without following links: a song package from
    // someone else cannot turn its History folder or actions.jsonl into a way out of the package.
    // History files are private (0600 in 0700 folders): they hold what agents were asked and told.
    const int fd = openBeneath(folder, relative,
                               {.flags = O_WRONLY | O_CREAT | O_APPEND, .fileMode = 0600, .createFolders = true,
                                .ownerOnly = true});
    if (fd < 0) return;
    // One write of the whole line under an exclusive lock, so that two processes appending to
    // the same file never interleave their lines.
    ::flock(fd, LOCK_EX);
    const std::string data = text + "\n";
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool AgentHistory::agentActive() const {
    const auto at = now();
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, taken] : flights_) {
        if (at - taken < kFlightLimit) return true;
    }
    return actedAt_ && at - *actedAt_ < kActedWindow;
}

bool AgentHistory::flush(double timeoutSeconds) {
    struct Signal {
        std::mutex lock;
        std::condition_variable done;
        bool signalled = false;
    };
    auto signal = std::make_shared<Signal>();
    historyQueue().async([signal] {
        std::lock_guard<std::mutex> guard(signal->lock);
        signal->signalled = true;
        signal->done.notify_all();
    });
    std::unique_lock<std::mutex> guard(signal->lock);
    return signal->done.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                                 [&] { return signal->signalled; });
}

std::string AgentHistory::dayName(WallClock::time_point time) { return localDateText(time, "%Y-%m-%d"); }

nlohmann::json AgentHistory::normalizedArguments(const nlohmann::json& arguments) {
    if (!arguments.is_object()) return nlohmann::json::object();
    try {
        // nlohmann refuses text that is not UTF-8; such arguments have no JSON form.
        auto reread = nlohmann::json::parse(arguments.dump());
        return reread.is_object() ? reread : nlohmann::json::object();
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

nlohmann::json AgentHistory::argumentsSummary(const nlohmann::json& arguments) {
    const size_t bytes = arguments.dump().size();
    if (bytes <= kArgumentsLimit) return {{"args", arguments}};
    nlohmann::json clipped = arguments;
    clipValues(clipped);
    // Many keys of moderate size can still be too large: then nothing of them is kept.
    if (clipped.dump().size() > kArgumentsLimit) clipped = nlohmann::json::object();
    return {{"args", std::move(clipped)}, {"argsTruncated", true}, {"argsBytes", bytes}};
}

bool AgentHistory::argumentsClipped(const nlohmann::json& line) {
    const auto flag = line.find("argsTruncated");
    return flag != line.end() && flag->is_boolean() && flag->get<bool>();
}

nlohmann::json AgentHistory::resultSummary(const std::string& reply) {
    if (reply.find("__png_base64") != std::string::npos) {
        const auto picture = parseJson(reply);
        if (picture && picture->is_object()) {
            const auto png = picture->find("__png_base64");
            if (png != picture->end() && png->is_string()) {
                const uint64_t size = png->get_ref<const std::string&>().size() * 3 / 4;
                nlohmann::json image = {{"image", "png, " + std::to_string(size) + " bytes"}};
                const auto text = picture->find("text");
                if (text != picture->end() && text->is_string())
                    image["text"] = graphemePrefix(text->get_ref<const std::string&>(), kResultLimit);
                return {{"result", std::move(image)}};
            }
        }
    }
    const size_t length = graphemeCount(reply);
    if (length <= kResultLimit) return {{"result", reply}};
    return {{"result", graphemePrefix(reply, kResultLimit)}, {"resultTruncated", true}, {"resultChars", length}};
}

std::string AgentHistory::signedLineText(nlohmann::json line) {
    line[kTagKey] = HistoryKey::shared().tag(canonicalText(line));
    return writeJson(line, JsonStyle{.escapeSlash = true});
}

bool AgentHistory::lineIsSigned(const nlohmann::json& line) {
    if (!line.is_object()) return false;
    const auto tag = line.find(kTagKey);
    if (tag == line.end() || !tag->is_string()) return false;
    nlohmann::json stored = line;
    stored.erase("n");
    stored.erase("file");
    return HistoryKey::shared().verify(canonicalText(stored), tag->get_ref<const std::string&>());
}

}  // namespace tl
