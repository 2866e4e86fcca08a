#pragma once
// Compiles a model package once and keeps the compiled model in a cache folder, loading the cached
// copy on later calls while the package is unchanged. "Compiling" here is the one-time load-and-check
// of the package's plain weights and metadata, written out as a compiled model folder. Not safe for
// two simultaneous calls with the same name and cache folder; the CLAP classifier makes every call
// from its one serial queue.
//
// A model package is a folder (".mlpackage") holding:
//   Manifest.json                                 a JSON object describing the package
//   Data/com.apple.CoreML/model.mlmodel           the metadata sidecar (see ModelFile.h)
//   Data/com.apple.CoreML/weights/weight.bin      the weights file (see ModelFile.h)
// A compiled model folder (".mlmodelc") holds weights.bin and metadata.json.
#include <filesystem>
#include <memory>
#include <string>

#include "ml/Model.h"
#include "platform/WriterTemporaries.h"

namespace tl::ml {

inline constexpr const char* packageManifestMember = "Manifest.json";
inline constexpr const char* packageModelMember = "Data/com.apple.CoreML/model.mlmodel";
inline constexpr const char* packageWeightsMember = "Data/com.apple.CoreML/weights/weight.bin";

// "size@mtime" of one member: the size in bytes and the modification time in seconds since 1970
// with a fractional part; "-1@-1.0" when the member's attributes cannot be read.
std::string memberSignature(const std::filesystem::path& member);
// The package path and the signatures of its three members, joined by "|".
std::string packageFingerprint(const std::filesystem::path& package);

// Checks the package and writes the compiled model into a fresh hidden folder beside `near` (in
// the same file system, so the caller can move it into place). Returns that folder, held by this
// process until the caller lets it go after the move. Throws tl::Error.
HeldTemporary compileModel(const std::filesystem::path& package, const std::filesystem::path& near);

// Returns the loaded model, configured for the CPU only, compiling and caching first when the cache
// entries <name>.mlmodelc and <name>.mlmodelc.source do not match the package. Throws tl::Error
// with the failing step's reason (compile, move or load).
std::shared_ptr<const Model> compileAndCacheModel(const std::filesystem::path& package,
                                                  const std::string& name,
                                                  const std::filesystem::path& cacheFolder);

}  // namespace tl::ml
