#pragma once
// A walk over the top-level chunks of a RIFF (WAV) or IFF (AIFF) file: 4-byte ID, 4-byte size in
// the file's byte order, body padded to even length. Sizes come from untrusted files, so every
// step is computed in 64 bits and every body is bounded by the bytes the file really has; a body
// copied into memory is capped. Used by the header readers and the audio-file service; one
// scanner belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "px/ByteSource.h"

namespace px {

// The largest chunk body a reader copies into memory (metadata chunks are far smaller).
constexpr uint64_t kMaxChunkCopyBytes = 16ull << 20;

// Where the first chunk starts: behind the 12-byte RIFF or FORM header.
constexpr uint64_t kFirstChunkOffset = 12;

struct ChunkInfo {
    uint32_t id = 0;            // four-character code, first character most significant
    uint64_t offset = 0;        // offset of the chunk's 8-byte header
    uint32_t declaredSize = 0;  // the size field as the file states it
    uint64_t available = 0;     // body bytes the file really holds: the declared size cut at the end
    uint64_t bodyOffset() const { return offset + 8; }
    // Offset of the next chunk: the padded body skipped.
    uint64_t next() const { return offset + 8 + uint64_t(declaredSize) + (declaredSize & 1u); }
};

// A chunk body in memory with two zero bytes behind it, so text at the end of a chunk is always
// terminated. `size` counts the body bytes actually read.
struct ChunkBytes {
    std::vector<uint8_t> storage;
    size_t size = 0;
    const uint8_t* data() const { return storage.data(); }
    const char* text() const { return reinterpret_cast<const char*>(storage.data()); }
};

class ChunkScanner {
public:
    ChunkScanner(const ByteSource& source, bool littleEndian) : source_(source), littleEndian_(littleEndian) {}

    // The first chunk with that ID at or after `start`. The walk ends (nothing found) at the end of
    // the file or at a chunk whose declared size is 0: an unfinished recording leaves a data size
    // of 0 with audio behind it, which must not be walked as chunks.
    std::optional<ChunkInfo> find(uint32_t id, uint64_t start = kFirstChunkOffset) const;

    // The chunks `find` would pass from `start`, in file order, at most `limit` of them (one whose
    // size field is cut off is listed with nothing in it). `resume` is where `find` would go on
    // after them, or 0 when the walk came to its end; a caller that asks many questions of one
    // file looks them up here instead of walking the file once for each.
    std::vector<ChunkInfo> findWalk(uint64_t start, size_t limit, uint64_t& resume) const;

    // Every chunk from `start` until no further ID can be read (zero sizes do not end this list).
    std::vector<ChunkInfo> list(uint64_t start = kFirstChunkOffset) const;

    // The body of the chunk found by `find`, up to the bytes present. Nothing when the chunk is
    // absent or when what would be read exceeds `cap` (logged as a refusal).
    std::optional<ChunkBytes> copy(uint32_t id, uint64_t start = kFirstChunkOffset,
                                   uint64_t cap = kMaxChunkCopyBytes) const;
    std::optional<ChunkBytes> copyBody(const ChunkInfo& chunk, uint64_t cap = kMaxChunkCopyBytes) const;

    // The chunk header at `offset`, when 8 bytes can be read there.
    std::optional<ChunkInfo> chunkAt(uint64_t offset) const;

    bool littleEndian() const { return littleEndian_; }

private:
    const ByteSource& source_;
    bool littleEndian_;
};

}  // namespace px
