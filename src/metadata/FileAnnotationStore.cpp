#include "metadata/FileAnnotationStore.h"

#include "platform/Folders.h"

namespace tl {

FileAnnotationStore& FileAnnotationStore::shared() {
    static FileAnnotationStore* store = new FileAnnotationStore();  // never destroyed
    return *store;
}

FileAnnotation FileAnnotationStore::annotation(const std::filesystem::path& url) const {
    const std::string key = folders::standardized(url).string();
    std::lock_guard guard(lock_);
    const auto found = annotations_.find(key);
    return found == annotations_.end() ? FileAnnotation{} : found->second;
}

void FileAnnotationStore::setAnnotation(const std::filesystem::path& url, FileAnnotation annotation) {
    const std::string key = folders::standardized(url).string();
    std::lock_guard guard(lock_);
    annotations_[key] = std::move(annotation);
}

}  // namespace tl
