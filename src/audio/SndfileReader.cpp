#include "audio/SndfileReader.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/AudioFileSupport.h"
#include "audio/HeaderGuard.h"
#include "audio/SamplePacking.h"
#include "platform/Error.h"
#include "platform/RegularFile.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChunkFrames = 4096;
// Frames decoded and dropped before a seek target in lossy formats, so the decoder's overlap and
// bit reservoir are filled exactly as in a read from the start (MP3 needs well under this).
constexpr int64_t kLossyPreroll = 8192;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::vector<uint8_t> readAt(int fd, off_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    ssize_t got = ::pread(fd, bytes.data(), size, offset);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// What the first bytes say about byte order and the AIFC form, which libsndfile does not report.
struct HeaderFacts {
    std::string container;
    bool bigEndian = false;
    bool knownOrder = false;
};

// The first bytes of a file, where every header the reader judges lies.
constexpr size_t kHeadBytes = 65536;

HeaderFacts headerFacts(const std::vector<uint8_t>& head) {
    HeaderFacts facts;
    if (head.size() < 12) return facts;
    const auto tag = [&](size_t at) { return std::string(reinterpret_cast<const char*>(head.data()) + at, 4); };
    if (tag(0) == "OggS") {
        facts.container = "OggS";
    } else if (tag(0) == "RIFX") {
        facts = {"WAVE", true, true};
    } else if (tag(0) == "FORM" && (tag(8) == "AIFF" || tag(8) == "AIFC")) {
        facts = {tag(8), true, true};
        // The COMM chunk names the AIFC encoding; 'sowt' is little-endian PCM.
        for (size_t at = 12; at + 8 <= head.size();) {
            const uint32_t size = bigEndian32(&head[at + 4]);
            if (tag(at) == "COMM") {
                if (facts.container == "AIFC" && at + 8 + 22 <= head.size() && tag(at + 8 + 18) == "sowt")
                    facts.bigEndian = false;
                break;
            }
            const uint64_t next = uint64_t(at) + 8 + size + (size & 1);
            if (next <= at) break;
            at = static_cast<size_t>(std::min<uint64_t>(next, head.size()));
        }
    } else if (tag(0) == "caff" && head.size() >= 36 && tag(8) == "desc") {
        // desc: sample rate (8 bytes), format id, format flags; flag 2 is little-endian.
        facts = {"caff", (bigEndian32(&head[32]) & 2u) == 0, true};
    }
    return facts;
}

struct Subtype {
    const char* formatID;
    uint32_t bits;
    bool isFloat;
    bool isSigned;
    bool lossy;
};

Subtype describeSubtype(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    const bool lossless = major == SF_FORMAT_FLAC;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: return {lossless ? "flac" : "lpcm", 8, false, true, false};
    case SF_FORMAT_PCM_U8: return {"lpcm", 8, false, false, false};
    case SF_FORMAT_PCM_16: return {lossless ? "flac" : "lpcm", 16, false, true, false};
    case SF_FORMAT_PCM_24: return {lossless ? "flac" : "lpcm", 24, false, true, false};
    case SF_FORMAT_PCM_32: return {"lpcm", 32, false, true, false};
    case SF_FORMAT_FLOAT: return {"lpcm", 32, true, true, false};
    case SF_FORMAT_DOUBLE: return {"lpcm", 64, true, true, false};
    case SF_FORMAT_ULAW: return {"ulaw", 0, false, true, false};
    case SF_FORMAT_ALAW: return {"alaw", 0, false, true, false};
    case SF_FORMAT_IMA_ADPCM: return {"ima4", 0, false, true, false};
    case SF_FORMAT_MS_ADPCM: return {"msad", 0, false, true, false};
    case SF_FORMAT_GSM610: return {"agsm", 0, false, true, false};
    case SF_FORMAT_ALAC_16: return {"alac", 16, false, true, false};
    case SF_FORMAT_ALAC_20: return {"alac", 20, false, true, false};
    case SF_FORMAT_ALAC_24: return {"alac", 24, false, true, false};
    case SF_FORMAT_ALAC_32: return {"alac", 32, false, true, false};
    case SF_FORMAT_VORBIS: return {"vorb", 0, false, true, true};
    case SF_FORMAT_OPUS: return {"opus", 0, false, true, true};
    case SF_FORMAT_MPEG_LAYER_I: return {".mp1", 0, false, true, true};
    case SF_FORMAT_MPEG_LAYER_II: return {".mp2", 0, false, true, true};
    case SF_FORMAT_MPEG_LAYER_III: return {".mp3", 0, false, true, true};
    default: return {"????", 0, false, true, false};
    }
}

std::string containerName(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "WAVE";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_W64: return "W64 ";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_CAF: return "caff";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG: return "OggS";
    case SF_FORMAT_MPEG: return "MPEG";
    case SF_FORMAT_AU: return "NeXT";
    default: {
        SF_FORMAT_INFO info{};
        info.format = format & SF_FORMAT_TYPEMASK;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.extension)
            return info.extension;
        return "????";
    }
    }
}

}  // namespace

bool mpegFileHasLengthTag(const fs::path& path) {
    const FileDescriptor file = openRegularFile(path);
    if (!file) return false;
    const int fd = file.get();
    off_t start = 0;
    const auto id3 = readAt(fd, 0, 10);
    if (id3.size() == 10 && std::memcmp(id3.data(), "ID3", 3) == 0) {
        // Synchsafe size: 7 bits a byte; a footer adds 10 more.
        const uint32_t size = (uint32_t(id3[6] & 0x7F) << 21) | (uint32_t(id3[7] & 0x7F) << 14) |
                              (uint32_t(id3[8] & 0x7F) << 7) | uint32_t(id3[9] & 0x7F);
        start = 10 + static_cast<off_t>(size) + ((id3[5] & 0x10) ? 10 : 0);
    }
    const auto bytes = readAt(fd, start, 65536);
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        const uint8_t* h = &bytes[at];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) continue;
        const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int layer = (h[1] >> 1) & 3;    // 1 Layer III
        if (version == 1 || layer == 0 || (h[2] >> 4) == 15 || ((h[2] >> 2) & 3) == 3) continue;
        const bool mono = (h[3] >> 6) == 3;
        const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const auto tagAt = [&](size_t offset, const char* name) {
            return at + offset + 8 <= bytes.size() && std::memcmp(&bytes[at + offset], name, 4) == 0;
        };
        if (tagAt(4 + sideInfo, "Xing") || tagAt(4 + sideInfo, "Info"))
            return (bigEndian32(&bytes[at + 4 + sideInfo + 4]) & 1u) != 0;  // the frame count is present
        return tagAt(36, "VBRI");
    }
    return false;
}

std::unique_ptr<SndfileReader> SndfileReader::tryOpen(const fs::path& path, std::string& refusal) {
    FileDescriptor descriptor = openRegularFileOrThrow(path);
    const auto head = readAt(descriptor.get(), 0, kHeadBytes);
    audiofile::checkSoundHeader(path, head, head.size() < kHeadBytes);
    const HeaderFacts facts = headerFacts(head);
    if (facts.container == "OggS") {
        // libsndfile's Ogg seeking can land a few hundred frames off near the end of a stream
        // (and its Vorbis reader leaks on close); FFmpeg places every frame by its granule position.
        refusal = "Ogg streams are read through FFmpeg";
        return nullptr;
    }
    SF_INFO info{};
    // libsndfile owns the descriptor from here, and closes it when the open fails too.
    SNDFILE* file = sf_open_fd(descriptor.release(), SFM_READ, &info, SF_TRUE);
    if (!file) {
        refusal = sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<SndfileReader> reader(new SndfileReader);
    reader->file_ = file;
    reader->path_ = path;

    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) {
        refusal = "the length is not stated";
        return nullptr;
    }
    if (major == SF_FORMAT_OGG) {
        refusal = "Ogg streams are read through FFmpeg";
        return nullptr;
    }
    if (major == SF_FORMAT_MPEG && !mpegFileHasLengthTag(path)) {
        // libsndfile would guess the length from the first frame's bit rate and stop there.
        refusal = "the MPEG stream has no length tag";
        return nullptr;
    }
    audiofile::checkHeaderLimits(path, info.samplerate, info.channels);

    const Subtype subtype = describeSubtype(info.format);
    AudioFileFormat& format = reader->fileFormat_;
    format.container = facts.container.empty() ? containerName(info.format) : facts.container;
    format.formatID = subtype.formatID;
    format.sampleRate = info.samplerate;
    format.channelCount = static_cast<uint32_t>(info.channels);
    format.bitsPerChannel = subtype.bits;
    format.isFloat = subtype.isFloat;
    format.isSigned = subtype.isSigned;
    format.frames = info.frames;
    if (format.isPCM()) {
        if (facts.knownOrder) {
            format.isBigEndian = facts.bigEndian;
        } else {
            const int endian = info.format & SF_FORMAT_ENDMASK;
            format.isBigEndian = endian == SF_ENDIAN_BIG || (endian == SF_ENDIAN_FILE && major == SF_FORMAT_AIFF);
        }
    }
    reader->lossy_ = subtype.lossy;
    reader->interleaved_.resize(size_t(kChunkFrames) * format.channelCount);
    return reader;
}

SndfileReader::~SndfileReader() {
    if (file_) sf_close(file_);
}

void SndfileReader::readFrames(float* const* planes, uint32_t frames) {
    const uint32_t channels = fileFormat_.channelCount;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = std::min(kChunkFrames, frames - done);
        float* target = (channels == 1 && planes) ? planes[0] + done : interleaved_.data();
        const sf_count_t got = sf_readf_float(file_, target, want);
        if (got <= 0) {
            // libsndfile's own texts name its internals ("Internal error : ..."); what matters to
            // a person is whether the drive or the file failed.
            if (const int error = sf_error(file_); error != SF_ERR_NO_ERROR)
                audiofile::throwCannotRead(path_, error == SF_ERR_SYSTEM ? "the drive reported an error" : "the data is damaged");
            audiofile::throwEndsEarly(path_, position_ + done, length());
        }
        if (planes && channels > 1) {
            float* chunk[kMaxFileChannels];
            for (uint32_t c = 0; c < channels; ++c) chunk[c] = planes[c] + done;
            deinterleave(interleaved_.data(), channels, static_cast<uint32_t>(got), chunk);
        }
        done += static_cast<uint32_t>(got);
    }
}

void SndfileReader::setFramePosition(int64_t frame) {
    frame = std::max<int64_t>(frame, 0);
    if (frame == position_) return;
    position_ = frame;
    if (frame >= length()) return;  // reads answer 0 from here; the next seek moves the decoder
    const int64_t start = lossy_ ? std::max<int64_t>(0, frame - kLossyPreroll) : frame;
    if (sf_seek(file_, start, SEEK_SET) != start) audiofile::throwCannotRead(path_, "seeking failed");
    if (start < frame) {
        const int64_t target = position_;
        position_ = start;
        readFrames(nullptr, static_cast<uint32_t>(frame - start));
        position_ = target;
    }
}

uint32_t SndfileReader::read(AudioBuffer& into, uint32_t frames) {
    audiofile::checkBufferChannels(path_, into.channelCount(), fileFormat_.channelCount);
    const int64_t left = std::max<int64_t>(0, length() - position_);
    const auto count = static_cast<uint32_t>(std::min<int64_t>({frames, into.frameCapacity(), left}));
    into.setFrameLength(0);
    if (count == 0) return 0;
    readFrames(into.channels(), count);
    position_ += count;
    into.setFrameLength(count);
    return count;
}

}  // namespace tl
