#pragma once
// Reading back the hang reports the main-thread watchdog writes: the recent ones with the length
// each header gives, and a short digest of the newest that bug reports carry. Neither needs a
// running watchdog. Any thread.
//
// A report is the header line the watchdog adds when the stall ends, then the sampler's report:
// eu-stack's ("PID <pid> - process", then per thread "TID <tid>:" and its frames "#0 ...", each
// with the module's load address and the frame's offset in it) or gdb's ("Thread 1 (...)" and
// its frames). The main thread is the thread whose id is the process id (gdb's thread 1).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HostClock.h"

namespace tl {

struct HangEntry {
    std::filesystem::path file;
    WallClock::time_point when;      // the file's modification date
    std::optional<double> seconds;   // the stall's length as the header gives it
};

// The reports of the last `days` days in the hang folder, newest first (equal dates keep the
// folder's order). Never fails: an unreadable folder gives nothing.
std::vector<HangEntry> recentHangs(double days);

// "hang report <name>", the report's first line, then the main thread's first lines (at most 24,
// trimmed, each cut to 160 characters), at most 4000 characters in all; empty when there is no
// report in that time or the newest cannot be read.
std::string newestHangDigest(double days);

// The index among `lines` of the main thread's heading in a sampler's report, or none.
std::optional<size_t> sampleMainThreadLine(const std::vector<std::string>& lines);

bool isValidUtf8(std::string_view bytes);

}  // namespace tl
