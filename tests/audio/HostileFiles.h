#pragma once
// Sound files whose headers lie, made byte by byte in the test: a header cut short, channel
// counts below one or far beyond any sound, sample rates of zero or infinity, a FLAC stream
// whose stream information is damaged. Each is otherwise well formed, so only the lie is tested.
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tl::test {

class Bytes {
public:
    Bytes& text(const char* t) {
        while (*t) bytes_.push_back(uint8_t(*t++));
        return *this;
    }
    Bytes& le16(uint16_t v) { return put(v, 2, false); }
    Bytes& le32(uint32_t v) { return put(v, 4, false); }
    Bytes& be16(uint16_t v) { return put(v, 2, true); }
    Bytes& be32(uint32_t v) { return put(v, 4, true); }
    Bytes& be64(uint64_t v) { return put(v, 8, true); }
    Bytes& zeros(size_t count) {
        bytes_.resize(bytes_.size() + count, 0);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    Bytes& put(uint64_t v, int size, bool bigEndian) {
        for (int i = 0; i < size; ++i) bytes_.push_back(uint8_t(v >> (8 * (bigEndian ? size - 1 - i : i))));
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 16-bit PCM WAV of silent frames with the header's own claims.
inline std::vector<uint8_t> wavHeaderClaiming(uint16_t channels, uint32_t rate, uint32_t frames = 64) {
    const uint32_t blockAlign = 2u * channels;
    const uint32_t dataBytes = frames * blockAlign;
    Bytes b;
    b.text("RIFF").le32(36 + dataBytes).text("WAVE");
    b.text("fmt ").le32(16).le16(1).le16(channels).le32(rate).le32(rate * blockAlign).le16(uint16_t(blockAlign)).le16(16);
    b.text("data").le32(dataBytes).zeros(dataBytes);
    return b.bytes();
}

// An AIFF of 16-bit silence; the rate is written as an 80-bit extended float from its sign,
// biased exponent and mantissa, so infinities can be written too.
inline std::vector<uint8_t> aiffHeaderClaiming(uint16_t channels, uint16_t exponent, uint64_t mantissa,
                                               uint32_t frames = 64) {
    const uint32_t dataBytes = frames * 2u * (channels == 0xFFFF ? 1u : channels);
    Bytes b;
    b.text("FORM").be32(4 + 26 + 16 + dataBytes).text("AIFF");
    b.text("COMM").be32(18).be16(channels).be32(frames).be16(16).be16(exponent).be64(mantissa);
    b.text("SSND").be32(8 + dataBytes).be32(0).be32(0).zeros(dataBytes);
    return b.bytes();
}

// 44100 as an extended float: exponent 16383 + 15, mantissa 44100 << 48.
constexpr uint16_t kRate44100Exponent = 16383 + 15;
constexpr uint64_t kRate44100Mantissa = uint64_t(44100) << 48;

// A CAF of 16-bit big-endian PCM silence with the description's rate and channel count.
inline std::vector<uint8_t> cafHeaderClaiming(uint32_t channels, double rate, uint32_t frames = 64) {
    const uint32_t bytesPerFrame = 2u * (channels > 64 ? 1u : channels);
    Bytes b;
    b.text("caff").be16(1).be16(0);
    b.text("desc").be64(32).be64(std::bit_cast<uint64_t>(rate)).text("lpcm").be32(2 | 4).be32(bytesPerFrame).be32(1)
        .be32(channels).be32(16);
    b.text("data").be64(4 + uint64_t(frames) * bytesPerFrame).be32(0).zeros(size_t(frames) * bytesPerFrame);
    return b.bytes();
}

// A FLAC stream: "fLaC" and its STREAMINFO block (the last metadata block) with the given fields,
// followed by nothing playable. Minimum and maximum block size, sample rate (20 bits), channels
// (1 to 8, stored less one), bits per sample and total frames.
inline std::vector<uint8_t> flacWithStreamInfo(uint16_t minimumBlock, uint16_t maximumBlock, uint32_t rate,
                                               uint32_t channels, uint32_t bits, uint64_t frames) {
    Bytes b;
    b.text("fLaC").be32((1u << 31) | 34);  // last block, type 0, 34 bytes
    b.be16(minimumBlock).be16(maximumBlock);
    b.zeros(6);  // minimum and maximum frame size: unknown
    const uint64_t packed = (uint64_t(rate & 0xFFFFF) << 44) | (uint64_t((channels - 1) & 7) << 41) |
                            (uint64_t((bits - 1) & 31) << 36) | (frames & 0xFFFFFFFFFull);
    b.be64(packed);
    b.zeros(16);  // MD5 of the audio: unknown
    // One frame header's worth of damage: a sync code and nothing sensible after it.
    b.be16(0xFFF8).zeros(30);
    return b.bytes();
}

}  // namespace tl::test
