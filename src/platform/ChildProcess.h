#pragma once
// Child processes started from an argument vector, never a shell line: the program name is looked
// up on PATH and every argument reaches the child exactly as given. Any thread.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tl {

struct ProcessResult {
    int exitCode = -1;        // the child's exit status; -1 when it was killed or never ran
    bool timedOut = false;    // killed because the timeout passed
    bool started = false;     // false when the program could not be started at all
    std::string output;       // standard output (at most maxOutputBytes)
    std::string errorOutput;  // standard error (at most maxOutputBytes)
};

struct ProcessOptions {
    std::optional<std::chrono::milliseconds> timeout;   // none: wait as long as it takes
    std::string input;                                  // written to the child's standard input
    size_t maxOutputBytes = 16u << 20;
    std::vector<std::string> extraEnvironment;          // "NAME=value" entries added for the child
};

// Runs the program to its end and collects what it printed.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts the program and does not wait for it: it runs in a session of its own with its standard
// streams on /dev/null and "/" as its folder, and is reaped in the background. Its process id,
// or none when it could not be started.
std::optional<int> startDetachedProcess(const std::vector<std::string>& argv);

// The full path of a program found on PATH, or nothing.
std::optional<std::string> findProgram(const std::string& name);

}  // namespace tl
