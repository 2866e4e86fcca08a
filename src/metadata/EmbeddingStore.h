#pragma once
// The process-wide store of per-file sound embeddings, each kept under the id of the engine that
// made it ("classic" for the category model's averaged distribution). put returns at once; the
// store's own serial queue "embedding-store" does the work.
#include <map>
#include <optional>
#include <string>

namespace tl {

class EmbeddingStore {
public:
    using Vector = std::map<std::string, double>;

    static EmbeddingStore& shared();

    void put(const std::string& path, Vector vector, const std::string& engine);
    // Waits for earlier puts.
    std::optional<Vector> vector(const std::string& path, const std::string& engine);

private:
    EmbeddingStore() = default;
    // path → engine → vector; touched on the store's queue only. Entries of other engines for the
    // same path stay.
    std::map<std::string, std::map<std::string, Vector>> vectors_;
};

}  // namespace tl
