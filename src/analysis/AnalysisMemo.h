#pragma once
// The in-memory side of an analysis store: the entries read or stored in this run, keyed by file
// path, each with the analysisMtime text it was made under. Bounded by emptying it whole when it
// holds kLimit entries and another is to be added, which costs less than evicting one by one.
// Not locked: each store touches its memo only on its own serial queue.
#include <cstddef>
#include <string>
#include <unordered_map>

namespace tl {

template <class Value>
class AnalysisMemo {
public:
    static constexpr size_t kLimit = 20000;

    struct Entry {
        std::string mtime;
        Value value;
    };

    const Entry* find(const std::string& path) const {
        auto found = entries_.find(path);
        return found == entries_.end() ? nullptr : &found->second;
    }

    void remember(const std::string& path, Entry entry) {
        if (entries_.size() >= kLimit) entries_.clear();
        entries_[path] = std::move(entry);
    }

    void erase(const std::string& path) { entries_.erase(path); }

    // The entry of `from` moves to `to`; when `from` has none, `to` loses its own.
    void move(const std::string& from, const std::string& to) {
        auto old = entries_.find(from);
        if (old == entries_.end()) {
            entries_.erase(to);
            return;
        }
        Entry entry = std::move(old->second);
        entries_.erase(old);
        entries_[to] = std::move(entry);
    }

    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tl
