#include "px/ChunkScanner.h"

#include <algorithm>

#include "platform/Log.h"
#include "px/FourCharCode.h"

namespace px {

std::optional<ChunkInfo> ChunkScanner::chunkAt(uint64_t offset) const {
    const uint64_t length = source_.size();
    if (offset >= length) return std::nullopt;
    uint8_t header[8];
    if (source_.readAt(offset, header, 8) < 8) return std::nullopt;
    ChunkInfo chunk;
    chunk.id = readBE32(header);
    chunk.offset = offset;
    chunk.declaredSize = littleEndian_ ? readLE32(header + 4) : readBE32(header + 4);
    const uint64_t bodyStart = offset + 8;
    chunk.available = bodyStart >= length ? 0 : std::min<uint64_t>(chunk.declaredSize, length - bodyStart);
    return chunk;
}

std::optional<ChunkInfo> ChunkScanner::find(uint32_t id, uint64_t start) const {
    const uint64_t length = source_.size();
    uint64_t offset = start;
    while (offset < length) {
        uint8_t idBytes[4];
        if (source_.readAt(offset, idBytes, 4) < 4) return std::nullopt;
        if (readBE32(idBytes) == id) {
            auto chunk = chunkAt(offset);
            if (chunk) return chunk;
            // The ID matches but the size field is cut off: a chunk with nothing in it.
            return ChunkInfo{id, offset, 0, 0};
        }
        const auto chunk = chunkAt(offset);
        if (!chunk || chunk->declaredSize == 0) return std::nullopt;
        offset = chunk->next();  // strictly grows by at least 10 bytes, so the walk ends
    }
    return std::nullopt;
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
