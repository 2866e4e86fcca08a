#include "foundation/MainThreadWatchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

#include "foundation/BugReportsFolder.h"
#include "foundation/ProgramFolders.h"
#include "mcp/AgentActivityLog.h"
#include "mcp/AgentHistory.h"
#include "platform/JsonWriter.h"
#include "platform/NumberText.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tl::MainThreadWatchdog;

namespace {

const std::string kExe = "/opt/tonalith/bin/tonalith";

// An eu-stack report (-b -m) of process 4242 whose main thread has the given frames; a second
// thread listed first has frames of our own, which must not count.
std::string euStack(const std::vector<std::string>& mainFrames) {
    std::string text = "PID 4242 - process\nTID 4250:\n";
    text += "#0  0x00005600000a1000 worker - " + kExe + "\n    [abcd]@0x560000000000+0xa1000\n";
    text += "TID 4242:\n";
    for (size_t i = 0; i < mainFrames.size(); ++i) text += "#" + std::to_string(i) + "  " + mainFrames[i] + "\n";
    return text;
}

std::string own(const std::string& name, const std::string& offset) {
    return "0x0000560000" + offset + " " + name + " - " + kExe + "\n    [abcd]@0x560000000000+0x" + offset;
}

std::string lib(const std::string& name, const std::string& module) {
    return "0x00007f0000001234 " + name + " - " + module + "\n    [ef01]@0x7f0000000000+0x1234";
}

const std::string kLibc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
const std::string kQtCore = "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6";

std::vector<fs::path> hangFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

// Collects the usage keys the watchdog counts (from its own thread and the main thread).
struct UsageKeys {
    std::mutex lock;
    std::vector<std::string> keys;
    UsageKeys() {
        MainThreadWatchdog::setUsageCounter([this](const std::string& key) {
            std::lock_guard<std::mutex> guard(lock);
            keys.push_back(key);
        });
    }
    ~UsageKeys() { MainThreadWatchdog::setUsageCounter(nullptr); }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return keys;
    }
};

// Keeps the main thread answering for a while, then blocks it.
void answerFor(std::chrono::milliseconds time) { tl::runMainQueueUntil([] { return false; }, time); }
void blockMainThread(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

size_t hangEvents() {
    size_t count = 0;
    for (const auto& e : tl::AgentActivityLog::shared().events()) count += e.tool == "main_thread_blocked";
    return count;
}

const std::regex kHeader(
    "Tonalith 2\\.0: the main thread was blocked for (\\d+\\.\\d) s from \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ "
    "\\(the sampling itself held it a little\\) \u2014 the sample below was taken while it was\n\n");

}  // namespace

TEST(FreezeKey, NamesWhereTheMainThreadHung) {
    const std::string idleChain = euStack({lib("__poll", kLibc), lib("g_main_context_iterate", "/usr/lib/libglib-2.0.so.0"),
                                           lib("QEventDispatcherGlib::processEvents", kQtCore), own("main", "1f00")});
    struct Case {
        const char* name;
        std::string sample;
        std::string version;
        std::string key;
    };
    const Case cases[] = {
        {"own frames, innermost first, at most three",
         euStack({lib("__nanosleep", kLibc), own("a", "1a2b3c"), own("b", "1a0f00"), own("c", "9c4e2"), own("d", "77")}),
         "2.4.3", "freeze.3.1a2b3c.1a0f00.9c4e2"},
        {"a single own frame", euStack({lib("__futex", kLibc), own("main", "ab12")}), "2.4.3", "freeze.3.ab12"},
        {"graphics driver, even when waiting",
         euStack({lib("__poll", kLibc), lib("", "/usr/lib/x86_64-linux-gnu/dri/iris_dri.so"),
                  lib("QEventDispatcherGlib::processEvents", kQtCore)}),
         "2.4.3", "freeze.3.draw"},
        {"waiting in the event loop", euStack({lib("__poll", kLibc), lib("g_main_context_iterate", "/usr/lib/libglib-2.0.so.0"),
                                               lib("QEventDispatcherGlib::processEvents", kQtCore)}),
         "2.4.3", "freeze.3.idle"},
        {"waiting elsewhere", euStack({lib("__futex_abstimed_wait", kLibc), lib("QMutex::lock", kQtCore)}), "2.4.3",
         "freeze.3.system"},
        {"polling outside the event loop", euStack({lib("__poll", kLibc), lib("curl_multi_poll", "/usr/lib/libcurl.so.4")}),
         "2.4.3", "freeze.3.system"},
        {"gdb's report, idle",
         "Thread 2 (Thread 0x7f (LWP 4250) \"worker\"):\n#0  0x1 in __futex ()\n\n"
         "Thread 1 (Thread 0x7f (LWP 4242) \"tonalith\"):\n#0  0x00007f in __GI___poll (fds=0x1) at poll.c:29\n"
         "#1  0x00007f in g_main_context_iterate () from /lib/libglib-2.0.so.0\n"
         "#2  0x00007f in QEventDispatcherGlib::processEvents () from /lib/libQt6Core.so.6\n#3  0x0000560 in main ()\n",
         "2.4.3", "freeze.3.idle"},
        {"the sampler could not start", "the app could not sample itself: neither eu-stack nor gdb could be started\n", "2.4.3",
         "freeze.3.nosample"},
        {"main thread without frames", "PID 4242 - process\nTID 4242:\n", "2.4.3", "freeze.3.nosample"},
        {"no thread of the process id", "PID 4242 - process\nTID 4250:\n#0  0x1 x - /lib/libc.so.6\n", "2.4.3",
         "freeze.3.nosample"},
        {"version without a dot", idleChain, "7", "freeze.7.1f00"},
        {"empty version", idleChain, "", "freeze.0.1f00"},
        {"version with empty parts", idleChain, "2.5..", "freeze.5.1f00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainThreadWatchdog::freezeKey(c.sample, c.version, kExe), c.key);
    }
}

TEST(MainThreadWatchdog, AStallIsSampledOnceAndRecordedWhenItEnds) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::TempFolder temp;
    tl::AgentHistory::shared().setHistoryFolder(temp / "History");
    UsageKeys usage;
    const fs::path folder = MainThreadWatchdog::hangFolder();
    EXPECT_EQ(folder, tl::cachesRoot() / "QA/Tonalith/Bug Reports");

    MainThreadWatchdog watchdog({.pingInterval = 0.05, .stallThreshold = 0.5});
    watchdog.startThread();
    answerFor(300ms);
    blockMainThread(300ms);  // shorter than the threshold: no report
    answerFor(500ms);
    EXPECT_TRUE(hangFiles(folder).empty());

    blockMainThread(1500ms);
    ASSERT_TRUE(tl::runMainQueueUntil([] { return hangEvents() == 1; }, 60s));
    const auto files = hangFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex("hang-\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.txt")));
    EXPECT_TRUE(hangFiles(tl::documentsBase() / "Tonalith/Bug Reports").empty());

    const std::string report = tl::test::readText(files[0]);
    std::smatch header;
    ASSERT_TRUE(std::regex_search(report, header, kHeader) && header.position(0) == 0) << report.substr(0, 400);
    const double seconds = std::stod(header[1].str());
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 30.0);

    // What the sampler found: with eu-stack allowed to attach, the main thread's frames in this
    // program give the key; otherwise its complaint stands in the report and the key says so.
    const auto keys = usage.snapshot();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1], "tool.main_thread_blocked");
    if (report.find("TID " + std::to_string(::getpid()) + ":") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(keys[0], std::regex("freeze\\.0(\\.[0-9a-f]+){1,3}"))) << keys[0];
    } else {
        std::cerr << "note: the sampler could not attach here:\n" << report.substr(header.length(0), 600) << "\n";
        EXPECT_GT(report.size(), static_cast<size_t>(header.length(0)));
        EXPECT_EQ(keys[0], "freeze.0.nosample");
    }

    // Recorded like a failed tool call.
    const auto& event = tl::AgentActivityLog::shared().events().back();
    EXPECT_EQ(event.source, "app");
    EXPECT_FALSE(event.ok);
    EXPECT_GE(event.durationMs, 500);
    EXPECT_EQ(event.summary, "file: " + files[0].filename().string() + ", seconds: " +
                                 tl::shortestNumberText(std::stod(header[1].str())) + " \u2014 the main thread was blocked");
    ASSERT_TRUE(tl::AgentHistory::shared().flush(5));
    const auto history = tl::test::readText(temp / "History" / (tl::AgentHistory::dayName(tl::now()) + ".jsonl"));
    const auto line = tl::parseJson(history.substr(0, history.find('\n')));
    ASSERT_TRUE(line) << history;
    EXPECT_EQ((*line)["tool"], "main_thread_blocked");
    EXPECT_EQ((*line)["source"], "app");
    EXPECT_EQ((*line)["client"], "watchdog");
    EXPECT_EQ((*line)["ok"], false);
    EXPECT_EQ((*line)["error"], "the main thread was blocked");
    EXPECT_EQ((*line)["args"]["file"], files[0].string());
    EXPECT_EQ((*line)["args"]["seconds"], std::stod(header[1].str()));

    // A second stall (a second later, so the file names differ) gets its own file and header.
    answerFor(1100ms);
    blockMainThread(1000ms);
    ASSERT_TRUE(tl::runMainQueueUntil([] { return hangEvents() == 2; }, 60s));
    const auto both = hangFiles(folder);
    ASSERT_EQ(both.size(), 2u);
    for (const auto& file : both) {
        const std::string text = tl::test::readText(file);
        EXPECT_TRUE(std::regex_search(text, kHeader));
        EXPECT_EQ(text.find("Tonalith 2.0:", 1), std::string::npos) << "one header per file";
    }
}

TEST(MainThreadWatchdog, WithoutASamplerTheReportSaysSoAndTheStallIsStillRecorded) {
    tl::test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");
    tl::test::TempFolder emptyPath;
    tl::test::ScopedEnv path("PATH", emptyPath.path().c_str());
    UsageKeys usage;
    MainThreadWatchdog watchdog({.pingInterval = 0.05, .stallThreshold = 0.3});
    watchdog.startThread();
    answerFor(200ms);
    blockMainThread(800ms);
    ASSERT_TRUE(tl::runMainQueueUntil([] { return hangEvents() == 1; }, 10s));
    const auto files = hangFiles(MainThreadWatchdog::hangFolder());
    ASSERT_EQ(files.size(), 1u);
    const std::string report = tl::test::readText(files[0]);
    std::smatch header;
    ASSERT_TRUE(std::regex_search(report, header, kHeader));
    EXPECT_EQ(report.substr(header.length(0)),
              "the app could not sample itself: neither eu-stack nor gdb could be started\n");
    EXPECT_EQ(usage.snapshot(), (std::vector<std::string>{"freeze.0.nosample", "tool.main_thread_blocked"}));
}

TEST(MainThreadWatchdog, StartupStartsOneThread) {
    auto watchdogThreads = [] {
        size_t count = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name == "tonalith.watchd";
        }
        return count;
    };
    MainThreadWatchdog::startup();
    MainThreadWatchdog::startup();
    // The thread names itself once it runs.
    for (int i = 0; i < 100 && watchdogThreads() == 0; ++i) std::this_thread::sleep_for(10ms);
    MainThreadWatchdog::startup();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(watchdogThreads(), 1u);
}

TEST(MainThreadWatchdog, WithoutTestHooksReportsGoToTheBugReportsFolder) {
    const fs::path folder = MainThreadWatchdog::hangFolder();
    EXPECT_EQ(folder, tl::documentsBase() / "Tonalith/Bug Reports");
    EXPECT_EQ(folder, tl::BugReport::reportsFolder());
    EXPECT_TRUE(fs::is_directory(folder));
}
