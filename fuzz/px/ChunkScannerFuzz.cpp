// Feeds arbitrary bytes to the chunk walk in both byte orders and to the iXML flattener: every
// walk must end, every copy stay within the bytes given, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "px/ChunkScanner.h"
#include "px/FourCharCode.h"
#include "px/PXXMLImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    px::MemoryByteSource source(data, size);
    for (const bool little : {true, false}) {
        px::ChunkScanner scanner(source, little);
        for (const char* id : {"fmt ", "data", "bext", "LIST", "FLLR", "MARK", "SSND"}) {
            const auto chunk = scanner.find(px::fourCC(id));
            if (!chunk) continue;
            // A chunk whose size field is cut off is found with nothing in it.
            if (chunk->available && chunk->bodyOffset() + chunk->available > size) __builtin_trap();
            if (const auto body = scanner.copyBody(*chunk, 1 << 16)) {
                if (body->size > chunk->available || body->storage.size() != body->size + 2) __builtin_trap();
                if (body->storage[body->size] != 0 || body->storage[body->size + 1] != 0) __builtin_trap();
            }
        }
        for (const auto& chunk : scanner.list())
            if (chunk.available > size) __builtin_trap();
    }
    const auto items = px::PXXMLImporter::parseData(std::vector<uint8_t>(data, data + size), std::nullopt).items();
    (void)items;
    return 0;
}
