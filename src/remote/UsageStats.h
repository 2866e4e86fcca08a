#pragma once
// Counts how often named things are used in the program, while the person shares usage counts
// (the setting "shareUsageCounts", on unless turned off). Counts are kept in memory on the
// counters' own queue and in the small file "Usage.json". `count` may be called from any thread
// and returns at once.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tl {

class UsageStats {
public:
    static constexpr size_t maxKeys = 600;
    static constexpr int64_t maxCount = 1000000;

    static UsageStats& shared();

    // Adds one to the key's counter on the counters' queue. Keys of 1 to 80 letters, digits and
    // "_", ".", ":", "-" only; other keys, and every key while sharing is off, are dropped silently.
    static void count(const std::string& key);

    // "shareUsageCounts" in the user defaults; a missing or non-Boolean value counts as on.
    static bool sharingEnabled();

    static bool isAcceptableKey(const std::string& key);

    // Loads the counts file (on the queue; the caller waits). Called once during start-up.
    void startup();

    // Writes the counts to the file now when they changed (on the queue; the caller waits).
    void save();

    // The counts as they stand (on the queue; the caller waits).
    std::map<std::string, int64_t> counts();

    // Usage.json in the program's data folder; under test hooks in the caches root + "QA/Tonalith".
    // The folder is created with its parents; a failure is ignored.
    static std::filesystem::path countsFile();

private:
    UsageStats() = default;
    void load();
    void saveNow();

    // Guarded by running on the queue only.
    std::map<std::string, int64_t> counts_;
    std::optional<double> lastSent_;  // seconds since 1970, as the file keeps it
    bool dirty_ = false;
};

}  // namespace tl
