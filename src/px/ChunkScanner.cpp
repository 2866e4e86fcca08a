#include "px/ChunkScanner.h"

#include <algorithm>

#include "platform/Log.h"
#include "px/FourCharCode.h"

namespace px {

namespace {

// The chunk whose 8-byte header was read at `offset` of a source of `length` bytes.
ChunkInfo chunkFromHeader(const uint8_t* header, uint64_t offset, uint64_t length, bool littleEndian) {
    ChunkInfo chunk;
    chunk.id = readBE32(header);
    chunk.offset = offset;
    chunk.declaredSize = littleEndian ? readLE32(header + 4) : readBE32(header + 4);
    const uint64_t bodyStart = offset + 8;
    chunk.available = bodyStart >= length ? 0 : std::min<uint64_t>(chunk.declaredSize, length - bodyStart);
    return chunk;
}

}  // namespace

std::optional<ChunkInfo> ChunkScanner::chunkAt(uint64_t offset) const {
    const uint64_t length = source_.size();
    if (offset >= length) return std::nullopt;
    uint8_t header[8];
    if (source_.readAt(offset, header, 8) < 8) return std::nullopt;
    return chunkFromHeader(header, offset, length, littleEndian_);
}

std::optional<ChunkInfo> ChunkScanner::find(uint32_t id, uint64_t start) const {
    const uint64_t length = source_.size();
    uint64_t offset = start;
    while (offset < length) {
        // One read per chunk: the ID and, when the file holds it, the size field.
        uint8_t header[8];
        const size_t got = source_.readAt(offset, header, 8);
        if (got < 4) return std::nullopt;
        if (got < 8) {
            // The ID matches but the size field is cut off: a chunk with nothing in it.
            if (readBE32(header) == id) return ChunkInfo{id, offset, 0, 0};
            return std::nullopt;
        }
        const ChunkInfo chunk = chunkFromHeader(header, offset, length, littleEndian_);
        if (chunk.id == id) return chunk;
        if (chunk.declaredSize == 0) return std::nullopt;
        offset = chunk.next();  // strictly grows by at least 10 bytes, so the walk ends
    }
    return std::nullopt;
}

std::vector<ChunkInfo> ChunkScanner::findWalk(uint64_t start, size_t limit, uint64_t& resume) const {
    const uint64_t length = source_.size();
    std::vector<ChunkInfo> chunks;
    resume = 0;
    uint64_t offset = start;
    while (offset < length) {
        if (chunks.size() == limit) {
            resume = offset;
            break;
        }
        uint8_t header[8];
        const size_t got = source_.readAt(offset, header, 8);
        if (got < 4) break;
        if (got < 8) {
            chunks.push_back(ChunkInfo{readBE32(header), offset, 0, 0});
            break;
        }
        chunks.push_back(chunkFromHeader(header, offset, length, littleEndian_));
        if (chunks.back().declaredSize == 0) break;
        offset = chunks.back().next();
    }
    return chunks;
}

std::vector<ChunkInfo> ChunkScanner::list(uint64_t start) const {
    std::vector<ChunkInfo> chunks;
    for (uint64_t offset = start;;) {
        const auto chunk = chunkAt(offset);
        if (!chunk) break;
        chunks.push_back(*chunk);
        offset = chunk->next();
    }
    return chunks;
}

std::optional<ChunkBytes> ChunkScanner::copyBody(const ChunkInfo& chunk, uint64_t cap) const {
    if (chunk.available > cap) {
        tl::log("ChunkScanner", "chunk " + fourCCText(chunk.id) + " holds " + std::to_string(chunk.available) +
                                    " bytes, more than the " + std::to_string(cap) + " a metadata chunk may; not read");
        return std::nullopt;
    }
    ChunkBytes bytes;
    bytes.storage.assign(static_cast<size_t>(chunk.available) + 2, 0);
    bytes.size = source_.readAt(chunk.bodyOffset(), bytes.storage.data(), static_cast<size_t>(chunk.available));
    return bytes;
}

std::optional<ChunkBytes> ChunkScanner::copy(uint32_t id, uint64_t start, uint64_t cap) const {
    const auto chunk = find(id, start);
    if (!chunk) return std::nullopt;
    return copyBody(*chunk, cap);
}

}  // namespace px
