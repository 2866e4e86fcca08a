#include "library/SoundVector.h"

#include "library/AudioMLClassifer.h"
#include "ml/CLAPClassifier.h"

namespace tl {

std::optional<SoundVector> soundVector(const std::filesystem::path& url, AudioMLClassifer& classifier) {
    EmbeddingStore& store = EmbeddingStore::shared();
    const std::string engine = EmbeddingStore::currentEngineID();
    const std::string path = url.string();
    if (auto stored = store.vector(path, engine)) return stored;
    const auto scores = engine.rfind("clap", 0) == 0 ? CLAPClassifier::shared().probabilities(url)
                                                      : classifier.categoryScores(url);
    if (!scores) return std::nullopt;
    store.put(path, engine, *scores);
    return store.vectorFromScores(*scores);
}

}  // namespace tl
