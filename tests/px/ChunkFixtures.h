#pragma once
// Small sound files built byte by byte for the header and chunk tests: RIFF/WAV, AIFF and CAF
// containers with whatever chunks a test needs, including damaged and hostile ones.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace px::test {

using Bytes = std::vector<uint8_t>;

inline void putLE16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void putLE32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
inline void putBE16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
inline void putBE32(Bytes& b, uint32_t v) { for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
inline void putBE64(Bytes& b, uint64_t v) { for (int i = 7; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
inline void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void putZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// One chunk: ID, size (the body's, unless a declared size is given), body, pad byte when odd.
struct Chunk {
    std::string id;
    Bytes body;
    std::optional<uint32_t> declaredSize = std::nullopt;
    bool pad = true;
};

inline Bytes chunkBytes(const Chunk& c, bool littleEndian) {
    Bytes b;
    putText(b, c.id.substr(0, 4));
    const uint32_t size = c.declaredSize.value_or(static_cast<uint32_t>(c.body.size()));
    littleEndian ? putLE32(b, size) : putBE32(b, size);
    append(b, c.body);
    if (c.pad && (c.body.size() & 1)) b.push_back(0);
    return b;
}

// A "fmt " body of integer PCM.
inline Bytes pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    putLE16(b, 1);
    putLE16(b, channels);
    putLE32(b, rate);
    putLE32(b, rate * channels * (bits / 8));
    putLE16(b, channels * (bits / 8));
    putLE16(b, bits);
    return b;
}

inline Bytes riff(const std::vector<Chunk>& chunks) {
    Bytes body;
    putText(body, "WAVE");
    for (const auto& c : chunks) append(body, chunkBytes(c, true));
    Bytes b;
    putText(b, "RIFF");
    putLE32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

// A 16-bit stereo 44.1 kHz WAV with `dataBytes` of silence; `before` chunks come between "fmt "
// and "data", `after` chunks behind the audio.
inline Bytes wav(const std::vector<Chunk>& before = {}, const std::vector<Chunk>& after = {}, size_t dataBytes = 16,
                 Bytes format = pcmFormat(2, 44100, 16)) {
    std::vector<Chunk> chunks{{"fmt ", std::move(format)}};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back({"data", Bytes(dataBytes, 0)});
    chunks.insert(chunks.end(), after.begin(), after.end());
    return riff(chunks);
}

// The 80-bit extended float of a whole-number sample rate.
inline Bytes extended(uint32_t rate) {
    Bytes b;
    int exponent = 16383 + 31;
    uint64_t mantissa = uint64_t(rate) << 32;
    while (mantissa && !(mantissa & (1ull << 63))) { mantissa <<= 1; --exponent; }
    if (!rate) exponent = 0;
    putBE16(b, static_cast<uint32_t>(exponent));
    putBE64(b, mantissa);
    return b;
}

inline Bytes commBody(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate) {
    Bytes b;
    putBE16(b, channels);
    putBE32(b, frames);
    putBE16(b, bits);
    append(b, extended(rate));
    return b;
}

// A 16-bit stereo 44.1 kHz AIFF with `frames` frames of silence and the given chunks before SSND.
inline Bytes aiff(const std::vector<Chunk>& chunks = {}, uint32_t frames = 4, const std::vector<Chunk>& after = {}) {
    Bytes body;
    putText(body, "AIFF");
    append(body, chunkBytes({"COMM", commBody(2, frames, 16, 44100)}, false));
    for (const auto& c : chunks) append(body, chunkBytes(c, false));
    Bytes ssnd(8, 0);
    putZeros(ssnd, size_t(frames) * 4);
    append(body, chunkBytes({"SSND", ssnd}, false));
    for (const auto& c : after) append(body, chunkBytes(c, false));
    Bytes b;
    putText(b, "FORM");
    putBE32(b, static_cast<uint32_t>(body.size()));
    append(b, body);
    return b;
}

// An ID3v2.3 tag with text frames ("TIT2", "TPE1", "TALB", ...), Latin-1 encoded.
inline Bytes id3Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
    Bytes body;
    for (const auto& [id, value] : frames) {
        putText(body, id);
        putBE32(body, static_cast<uint32_t>(value.size() + 1));
        putZeros(body, 2);  // flags
        body.push_back(0);  // encoding: Latin-1
        putText(body, value);
    }
    Bytes b;
    putText(b, "ID3");
    b.push_back(3);
    b.push_back(0);
    b.push_back(0);
    const auto size = static_cast<uint32_t>(body.size());  // sync-safe: seven bits a byte
    for (int shift = 21; shift >= 0; shift -= 7) b.push_back(uint8_t((size >> shift) & 0x7F));
    append(b, body);
    return b;
}

// MPEG-1 Layer III frames of silence at 128 kbit/s, 44.1 kHz, stereo (417 bytes each), after an
// optional tag.
inline Bytes mp3(size_t frames, const Bytes& tag = {}) {
    Bytes b = tag;
    for (size_t i = 0; i < frames; ++i) {
        const Bytes header{0xFF, 0xFB, 0x90, 0x00};
        append(b, header);
        putZeros(b, 417 - 4);
    }
    return b;
}

inline std::filesystem::path writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace px::test
