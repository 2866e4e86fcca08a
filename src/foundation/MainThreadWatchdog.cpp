#include "foundation/MainThreadWatchdog.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>

#include "foundation/BugReportsFolder.h"
#include "foundation/HangReports.h"
#include "foundation/ProgramFolders.h"
#include "foundation/VersionText.h"
#include "mcp/AgentActivityLog.h"
#include "mcp/AgentHistory.h"
#include "mcp/GraphemeText.h"
#include "platform/ChildProcess.h"
#include "platform/DateText.h"
#include "platform/FileIO.h"
#include "platform/Log.h"
#include "platform/NumberText.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

const char* const kHangTool = "main_thread_blocked";
const char* const kHangError = "the main thread was blocked";

std::mutex usageCounterLock;
std::function<void(const std::string&)> usageCounter;

void countUsage(const std::string& key) {
    std::function<void(const std::string&)> counter;
    {
        std::lock_guard<std::mutex> guard(usageCounterLock);
        counter = usageCounter;
    }
    if (counter) counter(key);
}

// Seconds on the monotonic clock, which stands still while the machine sleeps.
double uptime() { return hostTimeSeconds(); }

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

bool isFrameLine(const std::string& line) {
    return line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9';
}

// The module a frame line names: eu-stack ends it with " - <path>", gdb with " from <path>".
std::string frameModule(const std::string& line) {
    for (const char* marker : {" - ", " from "}) {
        const size_t at = line.rfind(marker);
        if (at != std::string::npos) return line.substr(at + std::strlen(marker));
    }
    return {};
}

bool isGraphicsModule(const std::string& module) {
    if (module.find("/dri/") != std::string::npos) return true;
    const std::string name = fs::path(module).filename().string();
    for (const char* prefix : {"libGL", "libEGL", "libvulkan", "libnvidia-", "libdrm", "libgbm"})
        if (name.starts_with(prefix)) return true;
    return false;
}

std::string ownExecutablePath() {
    std::error_code ec;
    const auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// The version's last non-empty part ("3" for 2.4.3), "0" when there is none.
std::string versionTail(const std::string& version) {
    std::string tail;
    size_t start = 0;
    while (start <= version.size()) {
        size_t end = version.find('.', start);
        if (end == std::string::npos) end = version.size();
        if (end > start) tail = version.substr(start, end - start);
        start = end + 1;
    }
    return tail.empty() ? "0" : tail;
}

// The short version as the bundle gives it, "?" when missing or not text.
std::string headerVersion() {
    const auto& entries = bundleInfo().entries;
    const auto found = entries.find("CFBundleShortVersionString");
    return found != entries.end() && found->is_string() ? found->get<std::string>() : "?";
}

// Runs the process sampler on this process and returns its report, or the error line when no
// sampler could be started. The sampler, our child, attaches to its parent; where Yama restricts
// tracing to descendants this process allows it for the length of the run only.
std::string sampleProcess(double timeoutSeconds) {
    const std::string pid = std::to_string(::getpid());
    const std::vector<std::vector<std::string>> samplers = {
        {"eu-stack", "-b", "-m", "-p", pid},
        {"gdb", "-batch", "-nx", "-p", pid, "-ex", "thread apply all bt"},
    };
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // fails harmlessly without Yama
    bool started = false;
    std::string complaints;
    std::string report;
    for (const auto& argv : samplers) {
        const ProcessResult result = runProcess(argv, options);
        if (!result.started) continue;
        started = true;
        if (!result.output.empty()) {
            report = result.output;
            break;
        }
        complaints += result.errorOutput;
    }
    ::prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    if (!report.empty()) return report;
    if (started) return complaints;
    return "the app could not sample itself: neither eu-stack nor gdb could be started\n";
}

// On the main thread: the stall recorded like a failed tool call.
void recordHang(const fs::path& file, double length) {
    const double seconds = std::round(length * 10.0) / 10.0;  // halves away from zero
    const nlohmann::json arguments = {{"seconds", seconds}, {"file", file.string()}};
    const auto durationMs = static_cast<int64_t>(length * 1000.0);
    countUsage(std::string("tool.") + kHangTool);
    AgentHistory::shared().record(nullptr, "app", std::string("watchdog"), kHangTool, arguments, false, durationMs,
                                  std::nullopt, std::string(kHangError));
    std::string summary = agentArgumentSummary(arguments);
    if (!summary.empty()) summary += " ";
    summary += "\u2014 " + graphemePrefix(kHangError, 200);
    AgentActivityLog::shared().append("app", kHangTool, summary, false, durationMs);
}

}  // namespace

// Everything the watch thread and the main thread's answers share; every field under `lock`.
struct MainThreadWatchdog::State {
    Timing timing;
    std::mutex lock;
    double lastBeat = uptime();
    std::optional<double> stalledSince;
    double answeredAt = uptime();
    std::optional<WallClock::time_point> stalledSinceDate;
    bool reporting = false;
    bool pingOut = false;
    std::optional<fs::path> pendingFile;

    std::atomic<bool> cancelled{false};
    std::mutex sleepLock;
    std::condition_variable sleepWake;

    void ping(const std::shared_ptr<State>& self) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (pingOut) return;
            pingOut = true;
            if (!stalledSince) lastBeat = uptime();
        }
        std::weak_ptr<State> weak = self;
        onMain([weak] {
            const auto state = weak.lock();
            if (!state) return;
            std::lock_guard<std::mutex> guard(state->lock);
            state->lastBeat = state->answeredAt = uptime();
            state->pingOut = false;
        });
    }

    void check() {
        std::unique_lock<std::mutex> guard(lock);
        const double at = uptime();
        const double gap = at - lastBeat;
        const bool stalled = stalledSince.has_value();
        const bool wasReporting = reporting;
        if (gap >= timing.stallThreshold && !stalled) {
            stalledSince = at - gap;
            stalledSinceDate = now() - std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(gap));
        } else if (stalled && answeredAt > *stalledSince) {
            const auto start = stalledSinceDate.value_or(now());
            const double length = answeredAt - *stalledSince;
            stalledSince.reset();
            stalledSinceDate.reset();
            guard.unlock();
            finishReport(start, length);
            return;
        }
        guard.unlock();
        if (gap >= timing.stallThreshold && !wasReporting) sampleSelf();
    }

    void sampleSelf() {
        {
            std::lock_guard<std::mutex> guard(lock);
            reporting = true;
        }
        const fs::path file = hangFolder() / ("hang-" + localDateText(now(), "%Y-%m-%d %H.%M.%S") + ".txt");
        const std::string report = sampleProcess(timing.samplerTimeout);
        try {
            writeFileAtomically(file, report);
        } catch (const std::exception&) {
            // The stall is still finished and recorded; its file is simply missing.
        }
        std::lock_guard<std::mutex> guard(lock);
        pendingFile = file;
    }

    void finishReport(WallClock::time_point start, double length) {
        std::optional<fs::path> file;
        {
            std::lock_guard<std::mutex> guard(lock);
            file = std::move(pendingFile);
            pendingFile.reset();
            reporting = false;
        }
        if (!file) return;
        const std::string lengthText = fixedNumberText(length, 1);
        const std::string header = "Tonalith " + headerVersion() + ": the main thread was blocked for " + lengthText +
                                   " s from " + iso8601Text(start) +
                                   " (the sampling itself held it a little) \u2014 the sample below was taken while it "
                                   "was\n\n";
        std::string sample = readWholeFile(*file).value_or("");
        if (!isValidUtf8(sample)) sample.clear();
        try {
            writeFileAtomically(*file, header + sample);
        } catch (const std::exception&) {
        }
        logLine("Tonalith: the main thread was blocked for " + lengthText + " s; sample at " + file->string());
        countUsage(freezeKey(sample));
        onMain([file = *file, length] { recordHang(file, length); });
    }

    void run(const std::shared_ptr<State>& self) {
        pthread_setname_np(pthread_self(), "tonalith.watchd");  // the system keeps 15 characters
        while (!cancelled) {
            ping(self);
            check();
            std::unique_lock<std::mutex> guard(sleepLock);
            sleepWake.wait_for(guard, std::chrono::duration<double>(timing.pingInterval), [&] { return cancelled.load(); });
        }
    }
};

MainThreadWatchdog::MainThreadWatchdog() : MainThreadWatchdog(Timing{}) {}

MainThreadWatchdog::MainThreadWatchdog(Timing timing) : state_(std::make_shared<State>()) { state_->timing = timing; }

MainThreadWatchdog::~MainThreadWatchdog() { stop(); }

void MainThreadWatchdog::stop() {
    {
        std::lock_guard<std::mutex> guard(state_->sleepLock);
        state_->cancelled = true;
    }
    state_->sleepWake.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MainThreadWatchdog::startup() {
    static std::once_flag once;
    std::call_once(once, [] {
        static auto* watchdog = new MainThreadWatchdog;  // runs until the process ends
        watchdog->startThread();
        // ...and stops before the process's static objects, which it posts through, are gone.
        std::atexit([] { watchdog->stop(); });
    });
}

void MainThreadWatchdog::setUsageCounter(std::function<void(const std::string&)> counter) {
    std::lock_guard<std::mutex> guard(usageCounterLock);
    usageCounter = std::move(counter);
}

void MainThreadWatchdog::startThread() {
    if (thread_.joinable()) return;
    thread_ = std::thread([state = state_] { state->run(state); });
}

fs::path MainThreadWatchdog::hangFolder() {
    if (!testHooksEnabled()) return BugReport::reportsFolder();
    const fs::path folder = cachesRoot() / "QA/Tonalith/Bug Reports";
    makeFolders(folder);
    return folder;
}

std::string MainThreadWatchdog::freezeKey(const std::string& sample) {
    return freezeKey(sample, shortVersion(), ownExecutablePath());
}

std::string MainThreadWatchdog::freezeKey(const std::string& sample, const std::string& version,
                                          const std::string& ownImagePath) {
    const std::string prefix = "freeze." + versionTail(version);
    const auto lines = splitLines(sample);
    const auto heading = sampleMainThreadLine(lines);
    if (!heading || *heading + 1 >= lines.size() || !isFrameLine(lines[*heading + 1])) return prefix + ".nosample";

    // The main thread's frames, innermost first; eu-stack puts a frame's load address and offset
    // on an indented line of its own below it.
    struct Frame {
        std::string line;
        std::string detail;
    };
    std::vector<Frame> chain;
    for (size_t i = *heading + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (isFrameLine(line)) {
            chain.push_back({line, {}});
        } else if (!chain.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t') &&
                   line.find_first_not_of(" \t\r") != std::string::npos) {
            chain.back().detail += line;
        } else {
            break;
        }
    }

    static const std::regex loadAddress("@0x[0-9a-f]+\\+0x([0-9a-f]+)");
    std::vector<std::string> offsets;
    for (const auto& frame : chain) {
        if (ownImagePath.empty() || frameModule(frame.line) != ownImagePath) continue;
        std::smatch match;
        if (std::regex_search(frame.detail, match, loadAddress)) offsets.push_back(match[1].str());
        if (offsets.size() == 3) break;
    }
    if (!offsets.empty()) {
        std::string key = prefix;
        for (const auto& offset : offsets) key += "." + offset;
        return key;
    }
    for (const auto& frame : chain)
        if (isGraphicsModule(frameModule(frame.line))) return prefix + ".draw";
    const std::string& innermost = chain.front().line;
    const bool waiting = innermost.find("poll") != std::string::npos || innermost.find("select") != std::string::npos;
    bool inEventLoop = false;
    for (const auto& frame : chain)
        inEventLoop = inEventLoop || frame.line.find("QEventDispatcher") != std::string::npos ||
                      frame.line.find("g_main_context") != std::string::npos;
    if (waiting && inEventLoop) return prefix + ".idle";
    return prefix + ".system";
}

}  // namespace tl
