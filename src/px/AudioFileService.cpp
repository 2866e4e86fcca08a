#include "px/AudioFileService.h"

#include "audio/FfmpegSupport.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/Error.h"
#include "platform/Log.h"
#include "px/ChunkScanner.h"

namespace px {

namespace {

using namespace audiofile;

// A walk over a hostile file of tiny chunks must still end soon.
constexpr size_t kMaxChunksWalked = 65536;
// Text tags longer than this are cut; nobody reads a 4 KiB title.
constexpr size_t kMaxInfoText = 4096;

bool plausibleChunkID(uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<uint8_t>(id >> shift);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The 80-bit extended float of an AIFF COMM chunk; infinities, NaNs and zero give 0.
double extendedToDouble(const uint8_t* p) {
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    const uint64_t mantissa = readBE64(p + 2);
    if (mantissa == 0 || exponent == 0x7FFF) return 0;
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

std::string textOf(const uint8_t* data, size_t size) {
    size = std::min(size, kMaxInfoText);
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::string text(reinterpret_cast<const char*>(data), end ? size_t(end - data) : size);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::string numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

const char* riffInfoKey(uint32_t tag) {
    switch (tag) {
    case fourCC("INAM"): return "title";
    case fourCC("IART"): return "artist";
    case fourCC("IPRD"): return "album";
    case fourCC("ICMT"): return "comments";
    case fourCC("ICOP"): return "copyright";
    case fourCC("ICRD"): return "year";
    case fourCC("IGNR"): return "genre";
    case fourCC("ISFT"): return "encoding application";
    case fourCC("ITRK"): return "track number";
    default: return nullptr;
    }
}

const char* demuxerInfoKey(const std::string& key) {
    static const std::map<std::string, const char*> keys = {
        {"title", "title"},       {"artist", "artist"},     {"album", "album"},
        {"date", "year"},         {"genre", "genre"},       {"comment", "comments"},
        {"track", "track number"}, {"composer", "composer"}, {"copyright", "copyright"},
        {"encoder", "encoding application"}, {"tbpm", "tempo"},
    };
    std::string lower = key;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = keys.find(lower);
    return found == keys.end() ? nullptr : found->second;
}

OSStatus statusForErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return kPermissions;
    case EISDIR:
    case EINVAL: return kUnsupportedFileType;
    default: return kFileNotFound;
    }
}

}  // namespace

AudioFileService::~AudioFileService() = default;

uint32_t AudioFileService::unreadableFileType(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "sd2") return fourCC("Sd2f");
    if (ext == "rex" || ext == "rx2" || ext == "rcy") return fourCC("REX ");
    auto source = FileByteSource::open(path, false);
    uint8_t head[16];
    if (source && source->readAt(0, head, 16) == 16 && std::memcmp(head + 8, "REX2HEAD", 8) == 0) return fourCC("REX ");
    return 0;
}

OSStatus AudioFileService::open(const std::string& path, AudioFilePermission permission,
                                std::unique_ptr<AudioFileService>& file) {
    file.reset();
    if (path.empty()) return kParamErr;
    std::unique_ptr<AudioFileService> opened(new AudioFileService);
    opened->source_ = FileByteSource::open(path, permission == AudioFilePermission::readWrite);
    if (!opened->source_) return statusForErrno(errno);
    if (unreadableFileType(path) != 0) return kUnsupportedFileType;

    uint8_t head[16] = {};
    const size_t got = opened->source_->readAt(0, head, sizeof head);
    OSStatus status = kUnsupportedFileType;
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        status = opened->readRiff();
    } else if (got >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
               (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
        status = opened->readAiff();
    } else if (got >= 8 && std::memcmp(head, "caff", 4) == 0) {
        status = opened->readCaf();
    } else if (got >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        status = kUnsupportedFileType;  // Ogg is read by the decoders, not described here
    } else {
        const std::string ext = lowerExtension(path);
        const bool mpegSync = got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
        const bool signature = (got >= 3 && std::memcmp(head, "ID3", 3) == 0) || mpegSync ||
                               (got >= 4 && std::memcmp(head, "fLaC", 4) == 0) ||
                               (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0);
        const bool extension = ext == "mp3" || ext == "mp2" || ext == "mp1" || ext == "m4a" || ext == "mp4" ||
                               ext == "m4b" || ext == "aac" || ext == "adts" || ext == "flac";
        if (signature || extension) status = opened->readWithDemuxer(path);
    }
    if (status != kNoErr) return status;
    file = std::move(opened);
    return kNoErr;
}

std::vector<uint8_t> AudioFileService::readItem(const Item& item) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(item.size));
    bytes.resize(source_->readAt(item.offset, bytes.data(), bytes.size()));
    return bytes;
}

uint32_t AudioFileService::userDataCount(uint32_t type) const {
    return static_cast<uint32_t>(std::count_if(items_.begin(), items_.end(), [type](const Item& i) { return i.type == type; }));
}

std::optional<uint64_t> AudioFileService::userDataSize(uint32_t type, uint32_t index) const {
    for (const auto& item : items_)
        if (item.type == type && index-- == 0) return item.size;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> AudioFileService::userData(uint32_t type, uint32_t index) const {
    for (const auto& item : items_) {
        if (item.type != type || index-- != 0) continue;
        if (item.size > kMaxChunkCopyBytes) {
            tl::log("AudioFileService", "user data " + fourCCText(type) + " holds " + std::to_string(item.size) +
                                            " bytes, more than the 16 MiB a metadata item may; not read");
            return std::nullopt;
        }
        return readItem(item);
    }
    return std::nullopt;
}

void AudioFileService::addDuration(double frames, double sampleRate) {
    if (frames > 0 && sampleRate > 0) info_["approximate duration in seconds"] = numberText(frames / sampleRate);
}

OSStatus AudioFileService::readRiff() {
    ChunkScanner scanner(*source_, true);
    std::optional<ChunkBytes> fmt;
    std::optional<ChunkInfo> data;
    uint64_t offset = kFirstChunkOffset;
    for (size_t walked = 0; walked < kMaxChunksWalked; ++walked) {
        const auto chunk = scanner.chunkAt(offset);
        if (!chunk || !plausibleChunkID(chunk->id)) break;
        items_.push_back({chunk->id, chunk->bodyOffset(), chunk->available});
        if (chunk->id == fourCC("fmt ") && !fmt) fmt = scanner.copyBody(*chunk);
        if (chunk->id == fourCC("data") && !data) data = chunk;
        if (chunk->id == fourCC("LIST") && chunk->available >= 4 && chunk->available <= kMaxChunkCopyBytes) {
            const auto list = scanner.copyBody(*chunk);
            if (list && list->size >= 4 && readBE32(list->data()) == fourCC("INFO")) {
                size_t at = 4;
                while (at + 8 <= list->size) {
                    const uint32_t tag = readBE32(list->data() + at);
                    const uint32_t size = readLE32(list->data() + at + 4);
                    const size_t body = at + 8;
                    const size_t present = static_cast<size_t>(std::min<uint64_t>(size, list->size - body));
                    if (const char* key = riffInfoKey(tag)) {
                        const std::string text = textOf(list->data() + body, present);
                        if (!text.empty()) info_[key] = text;
                    }
                    at = body + static_cast<size_t>(std::min<uint64_t>(uint64_t(size) + (size & 1u), list->size - body));
                    if (present < size) break;
                }
            }
        }
        offset = chunk->next();
    }
    if (!fmt || fmt->size < 16) return kInvalidFile;

    const uint8_t* f = fmt->data();
    uint16_t tag = readLE16(f);
    const uint32_t channels = readLE16(f + 2);
    const uint32_t rate = readLE32(f + 4);
    const uint32_t blockAlign = readLE16(f + 12);
    uint32_t bits = readLE16(f + 14);
    uint32_t samplesPerBlock = 0;
    if (fmt->size >= 20 && readLE16(f + 16) >= 2) samplesPerBlock = readLE16(f + 18);
    if (tag == 0xFFFE && fmt->size >= 26) tag = readLE16(f + 24);  // the subformat GUID's first two bytes

    AudioStreamBasicDescription description;
    description.sampleRate = rate;
    description.channelsPerFrame = channels;
    description.bitsPerChannel = bits;
    description.bytesPerPacket = blockAlign;
    description.framesPerPacket = 1;
    description.bytesPerFrame = blockAlign;
    switch (tag) {
    case 1:
        description.formatID = fourCC("lpcm");
        description.formatFlags = kFormatFlagIsPacked | (bits > 8 ? kFormatFlagIsSignedInteger : 0);
        break;
    case 3:
        description.formatID = fourCC("lpcm");
        description.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
        break;
    case 6: description.formatID = fourCC("alaw"); break;
    case 7: description.formatID = fourCC("ulaw"); break;
    default:
        // Other encodings carry the WAV format tag under the "ms" prefix, as the platform names them.
        description.formatID = (uint32_t('m') << 24) | (uint32_t('s') << 16) | tag;
        description.framesPerPacket = samplesPerBlock;
        description.bytesPerFrame = 0;
        description.bitsPerChannel = 0;
        break;
    }
    dataFormat_ = description;
    dataByteCount_ = data ? data->available : 0;
    packetCount_ = description.bytesPerPacket ? *dataByteCount_ / description.bytesPerPacket : 0;
    fileFormat_ = fourCC("WAVE");
    addDuration(double(*packetCount_) * description.framesPerPacket, description.sampleRate);
    return kNoErr;
}

OSStatus AudioFileService::readAiff() {
    uint8_t form[12];
    source_->readAt(0, form, 12);
    const bool isAIFC = std::memcmp(form + 8, "AIFC", 4) == 0;
    ChunkScanner scanner(*source_, false);
    std::optional<ChunkBytes> comm;
    std::optional<ChunkInfo> ssnd;
    uint64_t offset = kFirstChunkOffset;
    for (size_t walked = 0; walked < kMaxChunksWalked; ++walked) {
        const auto chunk = scanner.chunkAt(offset);
        if (!chunk || !plausibleChunkID(chunk->id)) break;
        items_.push_back({chunk->id, chunk->bodyOffset(), chunk->available});
        if (chunk->id == fourCC("COMM") && !comm) comm = scanner.copyBody(*chunk);
        if (chunk->id == fourCC("SSND") && !ssnd) ssnd = chunk;
        const char* key = nullptr;
        switch (chunk->id) {
        case fourCC("NAME"): key = "title"; break;
        case fourCC("AUTH"): key = "artist"; break;
        case fourCC("(c) "): key = "copyright"; break;
        case fourCC("ANNO"): key = "comments"; break;
        default: break;
        }
        if (key && !info_.count(key)) {
            std::vector<uint8_t> text(static_cast<size_t>(std::min<uint64_t>(chunk->available, kMaxInfoText)));
            text.resize(source_->readAt(chunk->bodyOffset(), text.data(), text.size()));
            if (!text.empty()) info_[key] = textOf(text.data(), text.size());
        }
        offset = chunk->next();
    }
    if (!comm || comm->size < 18) return kInvalidFile;

    const uint8_t* c = comm->data();
    const uint32_t channels = readBE16(c);
    const uint32_t frames = readBE32(c + 2);
    const uint32_t bits = readBE16(c + 6);
    const double rate = extendedToDouble(c + 8);
    uint32_t compression = fourCC("NONE");
    if (isAIFC && comm->size >= 22) compression = readBE32(c + 18);

    AudioStreamBasicDescription description;
    description.sampleRate = rate;
    description.channelsPerFrame = channels;
    description.bitsPerChannel = bits;
    description.framesPerPacket = 1;
    description.formatID = fourCC("lpcm");
    switch (compression) {
    case fourCC("NONE"):
    case fourCC("twos"):
    case fourCC("in24"):
    case fourCC("in32"):
        description.formatFlags = kFormatFlagIsBigEndian | kFormatFlagIsSignedInteger | kFormatFlagIsPacked;
        break;
    case fourCC("sowt"):
    case fourCC("23ni"):
    case fourCC("42ni"):
        description.formatFlags = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;
        break;
    case fourCC("raw "): description.formatFlags = kFormatFlagIsPacked; break;
    case fourCC("fl32"):
    case fourCC("FL32"):
        description.formatFlags = kFormatFlagIsFloat | kFormatFlagIsBigEndian | kFormatFlagIsPacked;
        description.bitsPerChannel = 32;
        break;
    case fourCC("fl64"):
    case fourCC("FL64"):
        description.formatFlags = kFormatFlagIsFloat | kFormatFlagIsBigEndian | kFormatFlagIsPacked;
        description.bitsPerChannel = 64;
        break;
    default:
        description.formatID = compression;
        description.bitsPerChannel = 0;
        break;
    }
    if (description.formatID == fourCC("lpcm")) {
        description.bytesPerFrame = ((description.bitsPerChannel + 7) / 8) * channels;
        description.bytesPerPacket = description.bytesPerFrame;
    } else if (compression == fourCC("ima4")) {
        description.bytesPerPacket = 34 * channels;
        description.framesPerPacket = 64;
    } else if (compression == fourCC("ulaw") || compression == fourCC("alaw")) {
        description.bytesPerPacket = description.bytesPerFrame = channels;
        description.bitsPerChannel = 8;
    } else {
        description.framesPerPacket = 0;
    }

    uint64_t dataBytes = 0;
    if (ssnd && ssnd->available >= 8) {
        uint8_t lead[4];
        const uint64_t skip = source_->readAt(ssnd->bodyOffset(), lead, 4) == 4 ? readBE32(lead) : 0;
        dataBytes = ssnd->available - 8 > skip ? ssnd->available - 8 - skip : 0;
    }
    dataFormat_ = description;
    dataByteCount_ = dataBytes;
    packetCount_ = frames;
    fileFormat_ = isAIFC ? fourCC("AIFC") : fourCC("AIFF");
    addDuration(double(frames) * description.framesPerPacket, rate);
    return kNoErr;
}

OSStatus AudioFileService::readCaf() {
    const uint64_t length = source_->size();
    std::optional<AudioStreamBasicDescription> description;
    uint64_t dataBytes = 0;
    std::optional<AudioFilePacketTableInfo> pakt;
    int64_t paktPackets = -1;
    uint64_t offset = 8;
    for (size_t walked = 0; walked < kMaxChunksWalked && offset < length; ++walked) {
        uint8_t header[12];
        if (source_->readAt(offset, header, 12) < 12) break;
        const uint32_t type = readBE32(header);
        const auto declared = static_cast<int64_t>(readBE64(header + 4));
        const uint64_t body = offset + 12;
        const uint64_t present = body >= length ? 0 : length - body;
        bool toEnd = false;
        uint64_t size = 0;
        if (declared == -1 && type == fourCC("data")) {
            toEnd = true;
            size = present;
        } else if (declared < 0) {
            break;
        } else {
            size = static_cast<uint64_t>(declared);
        }
        const uint64_t available = std::min(size, present);
        items_.push_back({type, body, available});
        if (type == fourCC("desc") && !description && available >= 32) {
            uint8_t d[32];
            source_->readAt(body, d, 32);
            AudioStreamBasicDescription asbd;
            asbd.sampleRate = std::bit_cast<double>(readBE64(d));
            if (!std::isfinite(asbd.sampleRate) || asbd.sampleRate < 0) asbd.sampleRate = 0;
            asbd.formatID = readBE32(d + 8);
            asbd.formatFlags = readBE32(d + 12);
            asbd.bytesPerPacket = readBE32(d + 16);
            asbd.framesPerPacket = readBE32(d + 20);
            asbd.channelsPerFrame = readBE32(d + 24);
            asbd.bitsPerChannel = readBE32(d + 28);
            if (asbd.formatID == fourCC("lpcm") && asbd.framesPerPacket == 1) asbd.bytesPerFrame = asbd.bytesPerPacket;
            description = asbd;
        } else if (type == fourCC("data")) {
            dataBytes = available >= 4 ? available - 4 : 0;  // behind the 4-byte edit count
        } else if (type == fourCC("pakt") && available >= 24) {
            uint8_t p[24];
            source_->readAt(body, p, 24);
            paktPackets = static_cast<int64_t>(readBE64(p));
            pakt = AudioFilePacketTableInfo{static_cast<int64_t>(readBE64(p + 8)), static_cast<int32_t>(readBE32(p + 16)),
                                            static_cast<int32_t>(readBE32(p + 20))};
        } else if (type == fourCC("info") && available >= 4 && available <= kMaxChunkCopyBytes) {
            std::vector<uint8_t> bytes(static_cast<size_t>(available) + 1, 0);
            const size_t got = source_->readAt(body, bytes.data(), static_cast<size_t>(available));
            size_t at = 4;
            while (at < got) {
                const std::string key = textOf(bytes.data() + at, got - at);
                at += strnlen(reinterpret_cast<const char*>(bytes.data() + at), got - at) + 1;
                if (at >= got) break;
                const std::string value = textOf(bytes.data() + at, got - at);
                at += strnlen(reinterpret_cast<const char*>(bytes.data() + at), got - at) + 1;
                if (!key.empty()) info_[key] = value;
            }
        }
        if (toEnd || size > length - std::min(length, body)) break;
        offset = body + size;
    }
    if (!description) return kInvalidFile;
    dataFormat_ = description;
    dataByteCount_ = dataBytes;
    if (description->bytesPerPacket) {
        packetCount_ = dataBytes / description->bytesPerPacket;
    } else {
        packetCount_ = paktPackets > 0 ? uint64_t(paktPackets) : 0;
    }
    if (pakt) packetTable_ = pakt;
    fileFormat_ = fourCC("caff");
    const double frames = pakt && pakt->numberValidFrames > 0 ? double(pakt->numberValidFrames)
                                                               : double(*packetCount_) * description->framesPerPacket;
    addDuration(frames, description->sampleRate);
    return kNoErr;
}

OSStatus AudioFileService::readWithDemuxer(const std::string& path) {
    AVFormatContext* demuxer = nullptr;
    try {
        if (tl::ffmpeg::openSoundContainer(&demuxer, path) < 0) return kUnsupportedFileType;
    } catch (const tl::FileError&) {
        // The file was taken away or swapped for a pipe or device since it was opened above: the
        // service answers with its status, as for any file it cannot describe.
        return kUnsupportedFileType;
    }
    struct Closer {
        AVFormatContext*& context;
        ~Closer() { tl::ffmpeg::closeSoundContainer(&context); }
    } closer{demuxer};
    if (avformat_find_stream_info(demuxer, nullptr) < 0) return kInvalidFile;
    const int index = av_find_best_stream(demuxer, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return kUnsupportedFileType;
    const AVStream* stream = demuxer->streams[index];
    const AVCodecParameters* codec = stream->codecpar;
    const std::string name = demuxer->iformat->name ? demuxer->iformat->name : "";
    const std::string ext = lowerExtension(path);

    AudioStreamBasicDescription description;
    uint32_t maximumBlock = 0;  // FLAC: the longest packet in frames
    description.sampleRate = codec->sample_rate > 0 ? codec->sample_rate : 0;
    description.channelsPerFrame = codec->ch_layout.nb_channels > 0 ? uint32_t(codec->ch_layout.nb_channels) : 0;
    switch (codec->codec_id) {
    case AV_CODEC_ID_MP3:
        fileFormat_ = fourCC("MPG3");
        description.formatID = fourCC(".mp3");
        description.framesPerPacket = codec->sample_rate >= 32000 ? 1152 : 576;
        break;
    case AV_CODEC_ID_MP2:
        fileFormat_ = fourCC("MPG2");
        description.formatID = fourCC(".mp2");
        description.framesPerPacket = 1152;
        break;
    case AV_CODEC_ID_MP1:
        fileFormat_ = fourCC("MPG1");
        description.formatID = fourCC(".mp1");
        description.framesPerPacket = 384;
        break;
    case AV_CODEC_ID_AAC:
        description.formatID = fourCC("aac ");
        description.framesPerPacket = 1024;
        break;
    case AV_CODEC_ID_ALAC:
        description.formatID = fourCC("alac");
        description.framesPerPacket = codec->frame_size > 0 ? uint32_t(codec->frame_size) : 4096;
        description.bitsPerChannel = codec->bits_per_raw_sample > 0 ? uint32_t(codec->bits_per_raw_sample) : 0;
        break;
    case AV_CODEC_ID_FLAC: {
        description.formatID = fourCC("flac");
        description.framesPerPacket = codec->frame_size > 0 ? uint32_t(codec->frame_size) : 0;
        description.bitsPerChannel = codec->bits_per_raw_sample > 0 ? uint32_t(codec->bits_per_raw_sample) : 0;
        // STREAMINFO, the first metadata block: a fixed block size when minimum and maximum agree.
        uint8_t info[12];
        if (source_->readAt(0, info, sizeof info) == sizeof info && std::memcmp(info, "fLaC", 4) == 0) {
            const uint16_t minimum = readBE16(info + 8);
            maximumBlock = readBE16(info + 10);
            if (minimum == maximumBlock && minimum > 0) description.framesPerPacket = minimum;
        }
        break;
    }
    default: return kUnsupportedFileType;
    }
    if (name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos) {
        fileFormat_ = ext == "mp4" ? fourCC("mp4f") : fourCC("m4af");
    } else if (name == "aac") {
        fileFormat_ = fourCC("adts");
    } else if (name == "flac") {
        fileFormat_ = fourCC("flac");
    } else if (name != "mp3") {
        return kUnsupportedFileType;
    }

    int64_t frames = 0;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE && description.sampleRate > 0)
        frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, codec->sample_rate});
    else if (demuxer->duration > 0 && description.sampleRate > 0)
        frames = av_rescale(demuxer->duration, codec->sample_rate, AV_TIME_BASE);
    dataFormat_ = description;
    uint64_t packets = stream->nb_frames > 0 ? uint64_t(stream->nb_frames) : 0;
    const uint32_t framesPerPacket = description.framesPerPacket ? description.framesPerPacket : maximumBlock;
    if (packets == 0 && frames > 0 && framesPerPacket)
        packets = (uint64_t(frames) + framesPerPacket - 1) / framesPerPacket;
    packetCount_ = packets;
    dataByteCount_ = source_->size();
    if (frames > 0)
        packetTable_ = AudioFilePacketTableInfo{frames, std::max(0, codec->initial_padding), std::max(0, codec->trailing_padding)};

    for (const AVDictionary* metadata : {static_cast<const AVDictionary*>(demuxer->metadata), static_cast<const AVDictionary*>(stream->metadata)}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            if (const char* key = demuxerInfoKey(entry->key); key && entry->value && *entry->value)
                info_[key] = std::string(entry->value).substr(0, kMaxInfoText);
        }
    }
    addDuration(double(frames), description.sampleRate);
    return kNoErr;
}

}  // namespace px
