#include "metadata/EmbeddingStore.h"

#include "platform/Queue.h"

namespace tl {

namespace {
Queue& storeQueue() { return Queue::named("embedding-store"); }
}  // namespace

EmbeddingStore& EmbeddingStore::shared() {
    static EmbeddingStore* store = new EmbeddingStore();  // never destroyed: its queue may still run
    return *store;
}

void EmbeddingStore::put(const std::string& path, Vector vector, const std::string& engine) {
    storeQueue().async([this, path, vector = std::move(vector), engine]() mutable {
        vectors_[path][engine] = std::move(vector);
    });
}

std::optional<EmbeddingStore::Vector> EmbeddingStore::vector(const std::string& path, const std::string& engine) {
    return storeQueue().syncResult([&]() -> std::optional<Vector> {
        const auto file = vectors_.find(path);
        if (file == vectors_.end()) return std::nullopt;
        const auto found = file->second.find(engine);
        if (found == file->second.end()) return std::nullopt;
        return found->second;
    });
}

}  // namespace tl
