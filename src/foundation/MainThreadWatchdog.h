#pragma once
// Notices when the main thread stops answering for two seconds or more. Its own thread pings the
// main thread every quarter second; on a stall it samples the process once (eu-stack, else gdb)
// into a hang report in the Bug Reports folder, and when the main thread answers again it puts
// the stall's length on top of that report, counts the stall in the usage counters and records it
// in the agent history and the activity list like a failed tool call. The reports are read back
// through recentHangs, newestHangDigest and the agent tool "hang_reports" (HangReports.h).
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "mcp/MCPTool.h"

namespace tl {

class MainThreadWatchdog {
public:
    struct Timing {
        double pingInterval = 0.25;    // seconds between pings (and checks)
        double stallThreshold = 2.0;   // seconds of silence that make a stall
        double samplerTimeout = 30.0;  // seconds the sampler may take before it is stopped
    };

    // Makes the shared watchdog and starts its thread; later calls do nothing more. Main thread,
    // at launch (after the session store, before the usage counters).
    static void startup();

    // How stalls are counted in the usage counters (they sit above this layer); start-up wires
    // UsageStats::count. Without it nothing is counted. Any thread.
    static void setUsageCounter(std::function<void(const std::string& key)> counter);

    // A watchdog of one's own (tests); its thread stops when it is destroyed.
    explicit MainThreadWatchdog(Timing timing);
    MainThreadWatchdog();
    ~MainThreadWatchdog();
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Starts the watch thread "tonalith.watchdog" unless it runs already.
    void startThread();
    bool isRunning() const { return thread_.joinable(); }

    // The folder hang reports go to: under test hooks the caches root + "QA/Tonalith/Bug Reports",
    // otherwise the Bug Reports folder. Created on every call (failure ignored).
    static std::filesystem::path hangFolder();

    // The usage-counter key of a stall, "freeze." + the last part of the short version + where
    // the main thread hung, worked out from the sampler's report.
    static std::string freezeKey(const std::string& sample);
    // The same for a given version and program image (the executable whose frames are our own).
    static std::string freezeKey(const std::string& sample, const std::string& shortVersion,
                                 const std::string& ownImagePath);

    // The tool list holding "hang_reports".
    static MCPToolList tools();

private:
    struct State;
    void stop();
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tl
