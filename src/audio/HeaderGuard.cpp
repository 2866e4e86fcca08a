#include "audio/HeaderGuard.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "audio/AudioFileSupport.h"

namespace tl::audiofile {
namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

bool tagAt(const std::vector<uint8_t>& head, size_t at, std::string_view tag) {
    return at + tag.size() <= head.size() && std::memcmp(head.data() + at, tag.data(), tag.size()) == 0;
}

// The body of the first chunk with this id among the top-level chunks of a RIFF or IFF file,
// as [offset, offset + size). Nothing when the walk leaves the bytes at hand first.
struct Body {
    size_t offset;
    uint64_t size;
};
std::optional<Body> findChunk(const std::vector<uint8_t>& head, std::string_view id, bool bigEndian) {
    for (size_t at = 12; at + 8 <= head.size();) {
        const uint64_t size = bigEndian ? be32(&head[at + 4]) : le32(&head[at + 4]);
        if (tagAt(head, at, id)) return Body{at + 8, size};
        const uint64_t next = uint64_t(at) + 8 + size + (size & 1);
        if (next > head.size()) break;
        at = static_cast<size_t>(next);
    }
    return std::nullopt;
}

// The 80-bit extended float of an AIFF rate; infinity for the all-ones exponent.
double extendedRate(const uint8_t* p) {
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    const uint64_t mantissa = be64(p + 2);
    if (exponent == 0x7FFF) return std::numeric_limits<double>::infinity();
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

// `needed` header bytes from `offset` must be there; when the file ends first the header is cut
// short, and when only the bytes at hand end first nothing can be judged.
bool present(const std::filesystem::path& path, const std::vector<uint8_t>& head, bool wholeFile, size_t offset,
             uint64_t needed) {
    if (offset + needed <= head.size()) return true;
    if (wholeFile) throwCannotOpen(path, "its header is cut short");
    return false;
}

void checkFlac(const std::filesystem::path& path, const std::vector<uint8_t>& head, bool wholeFile) {
    constexpr size_t kStreamInfoBytes = 34;
    if (!present(path, head, wholeFile, 4, 4 + kStreamInfoBytes)) return;
    const uint8_t* block = &head[4];
    const uint32_t type = block[0] & 0x7F;
    const uint32_t length = uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    const uint8_t* info = block + 4;
    const uint32_t minimumBlock = be16(info), maximumBlock = be16(info + 2);
    const uint64_t packed = be64(info + 10);
    const uint32_t rate = static_cast<uint32_t>(packed >> 44);
    const uint32_t bits = static_cast<uint32_t>((packed >> 36) & 31) + 1;
    // The stream information must come first, whole, with block sizes of at least 16 frames in
    // order, a rate and at least 4 bits a sample: decoders size everything from it.
    const bool damaged = type != 0 || length != kStreamInfoBytes || maximumBlock < 16 || minimumBlock > maximumBlock ||
                         rate == 0 || bits < 4;
    if (damaged) throwCannotOpen(path, "its FLAC stream information is damaged");
}

}  // namespace

void checkSoundHeader(const std::filesystem::path& path, const std::vector<uint8_t>& head, bool wholeFile) {
    if (tagAt(head, 0, "fLaC")) return checkFlac(path, head, wholeFile);
    if (tagAt(head, 0, "RIFF") && tagAt(head, 8, "WAVE")) {
        const auto fmt = findChunk(head, "fmt ", false);
        if (!fmt) {
            if (wholeFile && !findChunk(head, "data", false)) throwCannotOpen(path, "its header is cut short");
            return;
        }
        if (!present(path, head, wholeFile, fmt->offset, 16)) return;
        if (fmt->size < 16) throwCannotOpen(path, "its header is cut short");
        checkHeaderLimits(path, le32(&head[fmt->offset + 4]), le16(&head[fmt->offset + 2]));
    } else if (tagAt(head, 0, "FORM") && (tagAt(head, 8, "AIFF") || tagAt(head, 8, "AIFC"))) {
        const auto comm = findChunk(head, "COMM", true);
        if (!comm) {
            if (wholeFile) throwCannotOpen(path, "its header is cut short");
            return;
        }
        if (!present(path, head, wholeFile, comm->offset, 18)) return;
        if (comm->size < 18) throwCannotOpen(path, "its header is cut short");
        // The channel count is a signed 16-bit number.
        const auto channels = static_cast<int16_t>(be16(&head[comm->offset]));
        checkHeaderLimits(path, extendedRate(&head[comm->offset + 8]), channels);
    } else if (tagAt(head, 0, "caff") && head.size() >= 8) {
        // The description chunk comes first: 12 bytes of chunk header, then rate and format.
        if (!present(path, head, wholeFile, 8, 12 + 32)) return;
        if (!tagAt(head, 8, "desc")) return;
        const double rate = std::bit_cast<double>(be64(&head[20]));
        checkHeaderLimits(path, rate, be32(&head[20 + 24]));
    }
}

}  // namespace tl::audiofile
