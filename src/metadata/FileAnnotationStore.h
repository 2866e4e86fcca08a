#pragma once
// The process-wide store of per-file annotations (a rating and a comment), found by the
// standardized path of a file. Any thread: every access takes the store's own lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace tl {

struct FileAnnotation {
    int64_t rating = 0;
    std::string comment;
};

class FileAnnotationStore {
public:
    static FileAnnotationStore& shared();

    // Rating 0 and an empty comment for a file without an entry.
    FileAnnotation annotation(const std::filesystem::path& url) const;
    void setAnnotation(const std::filesystem::path& url, FileAnnotation annotation);

private:
    FileAnnotationStore() = default;
    mutable std::mutex lock_;
    std::map<std::string, FileAnnotation> annotations_;
};

}  // namespace tl
