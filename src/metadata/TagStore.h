#pragma once
// The process-wide store of user tags, one ordered list of tag names per file path. Any thread:
// every access takes the store's own lock.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tl {

class TagStore {
public:
    static TagStore& shared();

    // The tags of one path in the order they were given; empty when the path has none.
    std::vector<std::string> tags(const std::string& path) const;
    // Replaces the tags of the path; an empty list forgets the path.
    void setTags(const std::string& path, std::vector<std::string> tags);

private:
    TagStore() = default;
    mutable std::mutex lock_;
    std::map<std::string, std::vector<std::string>> tags_;
};

}  // namespace tl
