#pragma once
// The user defaults store: typed values under text keys, kept in one JSON file in the user's
// settings folder (~/.config/Tonalith/defaults.json). Reads never fail: an absent or wrongly
// typed key gives the caller's built-in default. Writes land in memory at once and reach the
// disk shortly after (sync() forces it, and the process flushes at exit). Any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/Notifications.h"

namespace tl {

class Defaults {
public:
    // The store every part of the program shares.
    static Defaults& standard();

    // A store over its own file (tests, and suites of their own).
    explicit Defaults(std::filesystem::path file);
    ~Defaults();

    const std::filesystem::path& file() const { return file_; }

    // The raw value; byte data comes back as a JSON binary value.
    std::optional<nlohmann::json> value(const std::string& key) const;
    bool contains(const std::string& key) const { return value(key).has_value(); }

    bool boolValue(const std::string& key, bool fallback) const;        // numbers count: non-zero is true
    int64_t integerValue(const std::string& key, int64_t fallback) const;
    double doubleValue(const std::string& key, double fallback) const;
    std::optional<std::string> stringValue(const std::string& key) const;   // strings only
    std::optional<std::vector<uint8_t>> dataValue(const std::string& key) const;  // byte data only

    void set(const std::string& key, nlohmann::json value);
    void setBool(const std::string& key, bool v) { set(key, v); }
    void setInteger(const std::string& key, int64_t v) { set(key, v); }
    void setDouble(const std::string& key, double v) { set(key, v); }
    void setString(const std::string& key, const std::string& v) { set(key, v); }
    void setData(const std::string& key, const std::vector<uint8_t>& bytes);
    void remove(const std::string& key);

    // Calls back on the writing thread after the key's value changed.
    [[nodiscard]] Observation observe(const std::string& key, std::function<void()> changed);

    // Writes pending changes to disk now; false when the write failed.
    bool sync();

private:
    void load();
    void changed(const std::string& key);
    void scheduleFlush();

    std::filesystem::path file_;
    mutable std::mutex lock_;
    std::mutex writeLock_;  // held by sync() from its snapshot until the file is in place
    nlohmann::json values_ = nlohmann::json::object();
    bool dirty_ = false;
    bool flushScheduled_ = false;
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

}  // namespace tl
