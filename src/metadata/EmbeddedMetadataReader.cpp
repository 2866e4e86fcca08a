// The readers of embedded metadata: the professional fields of WAV files and the own chunk of WAV
// and AIFF files. Sizes come from untrusted files: every read is bounded and capped.
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "mcp/MCPTool.h"
#include "metadata/EmbeddedMetadata.h"
#include "metadata/EmbeddedMetadataSupport.h"
#include "metadata/IXMLElements.h"
#include "metadata/PXXMLBlock.h"
#include "platform/Error.h"
#include "platform/RegularFile.h"
#include "px/ByteSource.h"
#include "px/ChunkScanner.h"
#include "px/FourCharCode.h"
#include "px/HeaderText.h"

namespace tl::EmbeddedMetadata {

namespace {

constexpr size_t kMaxChunkHeaders = 200;
constexpr uint64_t kBextCap = 65536;
constexpr uint64_t kIXMLCap = 1048576;
constexpr uint64_t kDs64Cap = 28;
constexpr uint64_t kFormatCap = 16;

std::string idAt(const uint8_t* bytes) { return std::string(reinterpret_cast<const char*>(bytes), 4); }

// Reads min(size, cap) bytes at `offset`; nothing unless that many arrive.
std::optional<std::string> readCapped(const px::ByteSource& source, uint64_t offset, uint64_t size, uint64_t cap) {
    std::string bytes(static_cast<size_t>(std::min(size, cap)), '\0');
    if (source.readAt(offset, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    return bytes;
}

// A fixed-width bext text: up to the first zero byte, UTF-8 or else Latin-1, trimmed.
void putText(Fields& fields, const char* name, const std::string& bext, size_t offset, size_t width) {
    if (offset >= bext.size()) return;
    const std::string text =
        px::cStringText(reinterpret_cast<const uint8_t*>(bext.data()) + offset, std::min(width, bext.size() - offset));
    const std::string_view trimmed = trimWhiteSpace(text);
    if (!trimmed.empty()) fields[name] = std::string(trimmed);
}

// hh:mm:ss.mmm of a sample position; nothing past what the clock can count.
std::optional<std::string> timecodeText(uint64_t timeReference, uint32_t sampleRate) {
    const double seconds = static_cast<double>(timeReference) / sampleRate;
    if (!(seconds < 9.0e18)) return std::nullopt;
    const auto whole = static_cast<long long>(seconds);
    const auto milliseconds = static_cast<long long>((seconds - std::floor(seconds)) * 1000);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", whole / 3600, (whole / 60) % 60, whole % 60,
                  milliseconds);
    return std::string(text);
}

struct ProfessionalChunks {
    std::optional<std::string> bext;
    std::optional<std::string> iXML;
    uint32_t sampleRate = 0;
};

ProfessionalChunks walkProfessionalChunks(const px::ByteSource& source) {
    ProfessionalChunks found;
    std::optional<uint64_t> ds64DataSize;
    uint64_t offset = px::kFirstChunkOffset;
    for (size_t visited = 0; visited < kMaxChunkHeaders; ++visited) {
        uint8_t header[8];
        if (source.readAt(offset, header, 8) != 8) break;
        const std::string id = idAt(header);
        uint64_t size = px::readLE32(header + 4);
        if (id == "data" && size == 0xFFFFFFFFu && ds64DataSize) size = *ds64DataSize;
        const uint64_t body = offset + 8;
        if (id == "ds64") {
            const auto bytes = readCapped(source, body, size, kDs64Cap);
            if (bytes && bytes->size() >= 16)
                ds64DataSize = px::readLE64(reinterpret_cast<const uint8_t*>(bytes->data()) + 8);
        } else if (id == "fmt ") {
            const auto bytes = readCapped(source, body, size, kFormatCap);
            if (bytes && bytes->size() >= 8)
                found.sampleRate = px::readLE32(reinterpret_cast<const uint8_t*>(bytes->data()) + 4);
        } else if (id == "bext") {
            found.bext = readCapped(source, body, size, kBextCap);
        } else if (id == "iXML") {
            found.iXML = readCapped(source, body, size, kIXMLCap);
        }
        if (found.bext && found.iXML && found.sampleRate > 0) break;
        // A size so large that the next place cannot be counted ends the walk.
        const uint64_t padded = size + (size & 1);
        if (padded < size || body > UINT64_MAX - padded) break;
        offset = body + padded;
        if (id == "data" && size == 0) break;
    }
    return found;
}

void readBext(Fields& fields, const std::string& bext, uint32_t sampleRate) {
    if (bext.size() < 346) return;
    putText(fields, "Description", bext, 0, 256);
    putText(fields, "Originator", bext, 256, 32);
    putText(fields, "Originator Reference", bext, 288, 32);
    putText(fields, "Origination Date", bext, 320, 10);
    putText(fields, "Origination Time", bext, 330, 8);
    const uint64_t timeReference = px::readLE64(reinterpret_cast<const uint8_t*>(bext.data()) + 338);
    if (timeReference != 0 && sampleRate > 0) {
        if (auto timecode = timecodeText(timeReference, sampleRate)) fields["Timecode"] = *timecode;
    }
    if (bext.size() > 602) putText(fields, "Coding History", bext, 602, std::min<size_t>(bext.size(), 4698) - 602);
}

void readIXML(Fields& fields, const std::string& payload) {
    const std::string document = px::utf8OrLatin1(payload);
    static const std::pair<const char*, const char*> kElements[] = {
        {"PROJECT", "Project"},       {"SCENE", "Scene"},         {"TAKE", "Take"},
        {"TAPE", "Tape"},             {"NOTE", "Notes"},          {"CATID", "UCS CatID"},
        {"CATEGORY", "Category"},     {"SUBCATEGORY", "Subcategory"}, {"FXNAME", "UCS FX Name"},
        {"CREATORID", "UCS Creator"}, {"SOURCEID", "UCS Source"}, {"KEYWORDS", "Keywords"},
        {"LIBRARY", "Library"},       {"DESIGNER", "Designer"},   {"DESCRIPTION", "Description"},
        {"BWF_DESCRIPTION", "Description"},
    };
    for (const auto& [element, field] : kElements) {
        if (fields.count(field)) continue;
        if (auto value = readIXMLElement(document, element)) fields[field] = std::move(*value);
    }
}

}  // namespace

Fields readBroadcastWaveFields(const std::filesystem::path& url) {
    const UCSTable ucs = ucsTable();
    Fields fields;
    if (ucs.fieldsFromFileName) fields = ucs.fieldsFromFileName(url.filename().string());
    const std::string extension = lowerExtension(url);
    if (extension != "wav" && extension != "wave" && extension != "bwf") return fields;
    // Through the framework's byte source: a pipe or device under a WAV name is never opened.
    const auto source = px::FileByteSource::open(url.string(), false);
    if (!source) return fields;
    uint8_t header[12];
    if (source->readAt(0, header, 12) != 12) return fields;
    const std::string container = idAt(header);
    if ((container != "RIFF" && container != "RF64") || idAt(header + 8) != "WAVE") return fields;
    const ProfessionalChunks chunks = walkProfessionalChunks(*source);
    if (chunks.bext) readBext(fields, *chunks.bext, chunks.sampleRate);
    if (chunks.iXML) readIXML(fields, *chunks.iXML);
    if (!fields.count("UCS Category") && fields.count("UCS CatID") && ucs.label) {
        if (auto label = ucs.label(fields["UCS CatID"])) fields["UCS Category"] = *label;
    }
    return fields;
}

namespace {

// The whole file, mapped; unmapped with the object.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& url) {
        const FileDescriptor fd = openRegularFileOrThrow(url, "read");
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) throw FileError::fromErrno(errno, url.string(), "read");
        size_ = static_cast<size_t>(st.st_size);
        if (size_ == 0) return;
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapped == MAP_FAILED) throw FileError::fromErrno(errno, url.string(), "read");
        data_ = static_cast<const char*>(mapped);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view bytes() const { return {data_, data_ ? size_ : 0}; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// The payload of the first usable PXMD chunk, walking a RIFF or FORM container.
std::optional<std::string_view> pxmdPayload(std::string_view bytes) {
    const std::string_view container = bytes.substr(0, 4);
    if (container != "RIFF" && container != "FORM") return std::nullopt;
    const bool littleEndian = container == "RIFF";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t offset = px::kFirstChunkOffset;
    while (offset + 8 <= bytes.size()) {
        const uint64_t size = littleEndian ? px::readLE32(data + offset + 4) : px::readBE32(data + offset + 4);
        const uint64_t body = offset + 8;
        if (body + size > bytes.size()) break;
        if (size != 0 && bytes.substr(offset, 4) == "PXMD") return bytes.substr(body, size);
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

Fields readPXMDChunk(const std::filesystem::path& url) {
    if (!carriesOwnChunk(url)) return {};
    const MappedFile file(url);
    const std::string_view bytes = file.bytes();
    if (bytes.size() < 12) throw MCPToolError("truncated metadata container: " + url.filename().string());
    std::optional<std::string_view> block = pxmdPayload(bytes);
    if (!block) {
        // Another writer may have put the block inside a chunk of its own.
        const size_t open = bytes.find("<PXXML>");
        const size_t close = open == std::string_view::npos ? open : bytes.find("</PXXML>", open + 7);
        if (close == std::string_view::npos) return {};
        block = bytes.substr(open, close + 8 - open);
    }
    return parsePXXML(px::utf8OrLatin1(*block));
}

}  // namespace tl::EmbeddedMetadata
