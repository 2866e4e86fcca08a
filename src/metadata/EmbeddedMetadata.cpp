#include "metadata/EmbeddedMetadata.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "px/ByteSource.h"
#include "px/HeaderText.h"
#include "px/PXXMLImporter.h"

namespace tl {

namespace {

// Chunks beyond this size are not metadata we show; refusing them keeps a damaged size field
// from making us allocate gigabytes.
constexpr uint64_t kMaxChunkBytes = 16u << 20;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

struct Chunks {
    std::optional<std::vector<uint8_t>> bext;
    std::optional<std::vector<uint8_t>> ixml;
};

// Walks the top-level chunks, bounding each by the bytes the file really has.
Chunks readChunks(const std::filesystem::path& path) {
    Chunks chunks;
    // Through the framework's byte source: a pipe or device under a WAV name is never opened.
    const auto source = px::FileByteSource::open(path.string(), false);
    if (!source) return chunks;
    uint8_t header[12];
    if (source->readAt(0, header, 12) != 12) return chunks;
    const std::string riff(reinterpret_cast<char*>(header), 4), wave(reinterpret_cast<char*>(header + 8), 4);
    if ((riff != "RIFF" && riff != "RF64" && riff != "BW64") || wave != "WAVE") return chunks;
    const uint64_t fileSize = source->size();
    uint64_t at = 12;
    std::optional<uint64_t> ds64DataSize;
    while (at + 8 <= fileSize) {
        uint8_t chunkHeader[8];
        if (source->readAt(at, chunkHeader, 8) != 8) break;
        const std::string id(reinterpret_cast<char*>(chunkHeader), 4);
        uint64_t size = le32(chunkHeader + 4);
        if (id == "data" && size == 0xFFFFFFFFu && ds64DataSize) size = *ds64DataSize;
        const uint64_t body = at + 8;
        const uint64_t present = std::min(size, fileSize - body);
        auto readBody = [&]() -> std::optional<std::vector<uint8_t>> {
            if (present > kMaxChunkBytes) return std::nullopt;
            std::vector<uint8_t> bytes(present);
            if (source->readAt(body, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
            return bytes;
        };
        if (id == "ds64" && present >= 24) {
            if (auto bytes = readBody()) ds64DataSize = le64(bytes->data() + 8);
        } else if (id == "bext" && !chunks.bext) {
            chunks.bext = readBody();
        } else if (id == "iXML" && !chunks.ixml) {
            chunks.ixml = readBody();
        }
        at = body + size + (size & 1);
    }
    return chunks;
}

std::string fixedText(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    if (offset >= bytes.size()) return {};
    const size_t present = std::min(width, bytes.size() - offset);
    return px::cStringText(bytes.data() + offset, present);
}

void putIfNotEmpty(std::map<std::string, std::string>& fields, const std::string& key, std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (!text.empty()) fields[key] = std::move(text);
}

}  // namespace

std::map<std::string, std::string> EmbeddedMetadata::readBroadcastWaveFields(const std::filesystem::path& url) {
    std::map<std::string, std::string> fields;
    const Chunks chunks = readChunks(url);
    if (chunks.bext) {
        const auto& b = *chunks.bext;
        putIfNotEmpty(fields, "Description", fixedText(b, 0, 256));
        putIfNotEmpty(fields, "Originator", fixedText(b, 256, 32));
        putIfNotEmpty(fields, "Originator Reference", fixedText(b, 288, 32));
        putIfNotEmpty(fields, "Origination Date", fixedText(b, 320, 10));
        putIfNotEmpty(fields, "Origination Time", fixedText(b, 330, 8));
        if (b.size() >= 346) {
            const uint64_t timeReference = le64(b.data() + 338);
            fields["Timecode"] = std::to_string(timeReference);
        }
        if (b.size() > 602) putIfNotEmpty(fields, "Coding History", fixedText(b, 602, b.size() - 602));
    }
    if (chunks.ixml && !chunks.ixml->empty()) {
        const auto importer = px::PXXMLImporter::parseData(*chunks.ixml, std::nullopt);
        for (const auto& [key, value] : importer.items()) putIfNotEmpty(fields, key, value);
    }
    return fields;
}

}  // namespace tl
