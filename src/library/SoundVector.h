#pragma once
// A file's sound vector on demand: the one stored for the current engine when there is one;
// otherwise the file is classified (with the CLAP model when that is the current engine, else with
// the given classic classifier), the classification is stored in the embedding store, and the
// vector is made from it here so the answer does not wait for the store's write. Blocking; call
// it off the main thread.
#include <filesystem>
#include <optional>

#include "metadata/EmbeddingStore.h"

namespace tl {

class AudioMLClassifer;

// Nothing when the file cannot be classified.
std::optional<SoundVector> soundVector(const std::filesystem::path& url, AudioMLClassifer& classifier);

}  // namespace tl
