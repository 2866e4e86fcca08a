// The writers of embedded metadata: the own chunk into WAV and AIFF files, the Broadcast Wave
// description and the UCS fields into WAV files. Each rewrite goes through the chunk writer.
#include <ctime>

#include "mcp/MCPTool.h"
#include "metadata/ChunkWriter.h"
#include "metadata/EmbeddedMetadata.h"
#include "metadata/EmbeddedMetadataSupport.h"
#include "metadata/IXMLElements.h"
#include "metadata/PXXMLBlock.h"
#include "platform/Error.h"
#include "platform/Utf8Text.h"
#include "px/ByteSource.h"
#include "px/ChunkScanner.h"
#include "px/FourCharCode.h"
#include "px/HeaderText.h"

namespace tl::EmbeddedMetadata {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxScannedHeaders = 200;
constexpr uint64_t kScanCap = 1048576;
constexpr size_t kBextSize = 602;
constexpr size_t kDescriptionWidth = 256;
constexpr const char* kEmptyIXML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<IXML_VERSION>2.10</IXML_VERSION>\n</BWFXML>";

std::string name(const fs::path& url) { return url.filename().string(); }

// Text cut to `width` bytes and padded with zero bytes, written over `bext` at `offset`.
void putField(std::string& bext, size_t offset, size_t width, std::string text) {
    text.resize(width, '\0');
    bext.replace(offset, width, text);
}

std::string localNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The description's UTF-8 at most 256 bytes: a character cut in two becomes the replacement
// character, and what still does not fit is dropped.
std::string descriptionBytes(const std::string& description) {
    if (description.size() <= kDescriptionWidth) return description;
    std::string repaired = lenientUtf8(std::string_view(description).substr(0, kDescriptionWidth));
    repaired.resize(std::min(repaired.size(), kDescriptionWidth));
    return repaired;
}

std::string bextPayload(const std::optional<std::string>& existing, const std::string& description) {
    std::string bext;
    if (existing && existing->size() >= kBextSize) {
        bext = *existing;
    } else {
        bext.assign(kBextSize, '\0');
        if (existing) {
            bext.replace(0, existing->size(), *existing);
        } else {
            putField(bext, 256, 32, "Tonalith");
            putField(bext, 320, 10, localNow("%Y-%m-%d"));
            putField(bext, 330, 8, localNow("%H:%M:%S"));
            bext[346] = 1;
            bext[347] = 0;
        }
    }
    putField(bext, 0, kDescriptionWidth, descriptionBytes(description));
    return bext;
}

std::string ixmlPayload(const std::optional<std::string>& existing, const Fields& fields) {
    std::string document;
    if (existing) {
        // White space, line ends and the zero bytes that pad a chunk count as nothing.
        document = px::utf8OrLatin1(*existing);
        constexpr std::string_view kBlank(" \t\r\n\v\f\0", 7);
        const size_t first = document.find_first_not_of(kBlank);
        document = first == std::string::npos ? "" : document.substr(first, document.find_last_not_of(kBlank) - first + 1);
    }
    if (document.empty()) document = kEmptyIXML;
    if (findIgnoringCase(document, "</BWFXML>") == std::string::npos) document += "\n<BWFXML>\n</BWFXML>";
    if (findIgnoringCase(document, "<USER>") == std::string::npos) {
        const size_t last = findLastIgnoringCase(document, "</BWFXML>");
        document.replace(last, 9, "<USER>\n</USER>\n</BWFXML>");
    }
    if (auto catID = fields.find("UCS CatID"); catID != fields.end()) {
        const std::string trimmed(trimSpaces(catID->second));
        setIXMLElement(document, "CATID", trimmed);
        const UCSTable ucs = ucsTable();
        const auto entry = ucs.entry && !trimmed.empty() ? ucs.entry(trimmed) : std::nullopt;
        setIXMLElement(document, "CATEGORY", entry ? entry->first : "");
        setIXMLElement(document, "SUBCATEGORY", entry ? entry->second : "");
        setIXMLElement(document, "CATEGORYFULL", entry ? entry->first + "-" + entry->second : "");
    }
    static const std::pair<const char*, const char*> kPlain[] = {
        {"UCS FX Name", "FXNAME"}, {"UCS Creator", "CREATORID"}, {"UCS Source", "SOURCEID"}};
    for (const auto& [field, element] : kPlain) {
        if (auto value = fields.find(field); value != fields.end()) setIXMLElement(document, element, value->second);
    }
    return document;
}

}  // namespace

Fields writeFields(const fs::path& url, const Fields& fields) {
    if (!carriesOwnChunk(url))
        throw MCPToolError("only WAV and AIFF files carry embedded metadata \u2014 " + name(url) + " is " +
                           extensionAsWritten(url));
    Fields merged = readPXMDChunk(url);
    for (const auto& [field, value] : fields) {
        const std::string stored = canonicalFieldName(field);
        if (trimSpaces(value).empty()) {
            merged.erase(stored);
        } else {
            merged[stored] = value;
        }
    }
    setChunks(url, {{"PXMD", pxxmlText(merged)}}, true);
    return merged;
}

Fields writeUCS(const Fields& fields, const fs::path& url) {
    const std::string extension = lowerExtension(url);
    if (extension != "wav" && extension != "wave" && extension != "bwf")
        throw MCPToolError("Broadcast WAV and UCS fields go into WAV files \u2014 " + name(url) + " is " +
                           extensionAsWritten(url));
    const WAVChunkScan scan = scanWAVChunks(url);
    if (scan.kind == WAVChunkScan::Kind::notWAV) throw MCPToolError(name(url) + " isn't a WAV file Tonalith can read");
    if (scan.kind == WAVChunkScan::Kind::rf64)
        throw MCPToolError(name(url) + " is an RF64 file (over 4 GB); its fields can't be written here yet");
    if (auto catID = fields.find("UCS CatID"); catID != fields.end()) {
        const std::string trimmed(trimSpaces(catID->second));
        const UCSTable ucs = ucsTable();
        if (!trimmed.empty() && !(ucs.entry && ucs.entry(trimmed)))
            throw MCPToolError("\u201C" + trimmed +
                               "\u201D isn't a UCS CatID \u2014 the CatIDs are listed in UCS 8.2.1 (e.g. DOORWood, AMBFant)");
    }
    std::vector<ChunkPayload> chunks;
    if (auto description = fields.find("Description"); description != fields.end())
        chunks.push_back({"bext", bextPayload(scan.bext, description->second)});
    if (fields.count("UCS CatID") || fields.count("UCS FX Name") || fields.count("UCS Creator") ||
        fields.count("UCS Source"))
        chunks.push_back({"iXML", ixmlPayload(scan.iXML, fields)});
    if (!chunks.empty()) setChunks(url, chunks, true);
    return readBroadcastWaveFields(url);
}

void writePXMDChunk(const fs::path& url, const Fields& fields) { setChunks(url, {{"PXMD", pxxmlText(fields)}}, false); }

void carryPXMD(const fs::path& from, const fs::path& to) {
    if (!carriesOwnChunk(from) || !carriesOwnChunk(to)) return;
    Fields fields;
    try {
        fields = readPXMDChunk(from);
    } catch (const FileError& error) {
        if (error.code() == FileError::noSuchFile) return;
        throw;
    }
    if (fields.empty()) return;
    writePXMDChunk(to, fields);
}

WAVChunkScan scanWAVChunks(const fs::path& url) {
    WAVChunkScan scan;
    const auto source = px::FileByteSource::open(url.string(), false);
    if (!source) return scan;
    uint8_t header[12];
    if (source->readAt(0, header, 12) != 12) return scan;
    const std::string container(reinterpret_cast<char*>(header), 4);
    if ((container != "RIFF" && container != "RF64") || std::string(reinterpret_cast<char*>(header + 8), 4) != "WAVE")
        return scan;
    if (container == "RF64") {
        scan.kind = WAVChunkScan::Kind::rf64;
        return scan;
    }
    scan.kind = WAVChunkScan::Kind::wav;
    uint64_t offset = px::kFirstChunkOffset;
    for (size_t visited = 0; visited < kMaxScannedHeaders; ++visited) {
        uint8_t chunkHeader[8];
        if (source->readAt(offset, chunkHeader, 8) != 8) break;
        const std::string id(reinterpret_cast<char*>(chunkHeader), 4);
        const uint64_t size = px::readLE32(chunkHeader + 4);
        if (id == "bext" || id == "iXML") {
            std::string bytes(static_cast<size_t>(std::min(size, kScanCap)), '\0');
            std::optional<std::string> kept;
            if (source->readAt(offset + 8, bytes.data(), bytes.size()) == bytes.size()) kept = std::move(bytes);
            (id == "bext" ? scan.bext : scan.iXML) = std::move(kept);
        }
        offset += 8 + size + (size & 1);
    }
    return scan;
}

}  // namespace tl::EmbeddedMetadata
