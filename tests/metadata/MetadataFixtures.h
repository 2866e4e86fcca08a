#pragma once
// Shared by the embedded-metadata tests: small helpers over the chunk fixtures.
#include <optional>
#include <string>

#include "metadata/EmbeddedMetadata.h"
#include "px/ChunkFixtures.h"

namespace tl::test {

using px::test::Bytes;
using px::test::Chunk;

inline Bytes bytesOf(const std::string& text) { return px::test::text(text); }

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace tl::test
