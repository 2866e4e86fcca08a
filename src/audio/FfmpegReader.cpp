#include "audio/FfmpegReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/AudioFileSupport.h"
#include "audio/FfmpegSupport.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

// Frames decoded and dropped before a seek target, so the decoder's overlap and bit reservoir
// are filled as in a read from the start (AAC and MP3 need one or two frames of it).
constexpr int64_t kPreroll = 8192;
// A seek this far ahead of the decoder decodes on instead of moving the demuxer.
constexpr int64_t kDecodeForwardLimit = 1 << 17;
// Missing packets are filled with silence to keep every later frame at its place; a jump in the
// timestamps larger than this is damage, not a dropped packet.
constexpr int64_t kMaxGapFrames = 1 << 20;

struct PacketStart {
    int64_t bytePosition;
    int64_t frame;
    bool ambiguous = false;  // more than one decoded frame came from this position
};

std::string containerCode(const AVInputFormat* format, const fs::path& path) {
    const std::string_view name = format->name;
    if (name.find("mov") != std::string_view::npos || name.find("mp4") != std::string_view::npos) {
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".m4a" || extension == ".m4b" || extension == ".m4r" || extension == ".m4p") return "m4af";
        if (extension == ".mov" || extension == ".qt") return "moov";
        return "mp4f";
    }
    if (name == "aac") return "adts";
    if (name == "mp3") return "MPEG";
    if (name == "ogg") return "OggS";
    if (name == "flac") return "FLAC";
    if (name == "wav") return "WAVE";
    if (name == "aiff") return "AIFF";
    if (name == "caf") return "caff";
    return std::string(name.substr(0, name.find(',')));
}

std::string formatCode(AVCodecID codec) {
    switch (codec) {
    case AV_CODEC_ID_AAC: return "aac ";
    case AV_CODEC_ID_ALAC: return "alac";
    case AV_CODEC_ID_MP3: return ".mp3";
    case AV_CODEC_ID_MP2: return ".mp2";
    case AV_CODEC_ID_MP1: return ".mp1";
    case AV_CODEC_ID_FLAC: return "flac";
    case AV_CODEC_ID_VORBIS: return "vorb";
    case AV_CODEC_ID_OPUS: return "opus";
    case AV_CODEC_ID_AC3: return "ac-3";
    case AV_CODEC_ID_EAC3: return "ec-3";
    default: break;
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    if (descriptor && std::string_view(descriptor->name).substr(0, 4) == "pcm_") return "lpcm";
    return avcodec_get_name(codec);
}

}  // namespace

struct FfmpegReader::State {
    fs::path path;
    AVFormatContext* demuxer = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    int resamplerInput = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t startTime = 0;
    int sampleRate = 0;
    int channels = 0;
    bool exactTimestamps = false;  // MP4 family and Ogg: every packet's timestamp is exact
    int64_t length = -1;           // -1 while the counting pass runs

    // Decoder state.
    bool demuxEnded = false;
    bool flushSent = false;
    bool drained = false;
    bool packetHeld = false;
    bool counting = false;
    bool positionsFromTable = false;
    bool unplaceable = false;      // the frames after a seek could not be placed (or lay past the target)
    int unplacedFrames = 0;        // frames dropped after a seek before one could be placed
    bool decodedEndKnown = true;
    int64_t decodedEnd = 0;        // the frame the decoder's next output starts at
    int64_t dropBefore = 0;        // decoded frames before this one are not kept
    std::vector<PacketStart> packets;

    // Decoded frames waiting to be read: [pendingStart, decodedEnd) once anything is kept.
    std::vector<std::vector<float>> pending;
    size_t pendingOffset = 0;
    int64_t pendingStart = 0;
    std::vector<float> converted;
    std::vector<uint8_t*> convertedPlanes;

    ~State() { closeDemuxer(); }

    [[noreturn]] void cannotRead(const std::string& reason) const { audiofile::throwCannotRead(path, reason); }

    void closeDemuxer() {
        swr_free(&resampler);
        resamplerInput = -1;
        avcodec_free_context(&decoder);
        ffmpeg::closeSoundContainer(&demuxer);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Opens (or opens again, for a rewind) the container and the decoder of its audio stream.
    void openDemuxer() {
        closeDemuxer();
        int result = ffmpeg::openSoundContainer(&demuxer, path);
        if (result < 0) audiofile::throwCannotOpen(path, "it isn\u2019t in a format Tonalith can read (" + ffmpeg::readFailureText(result) + ")");
        if ((result = avformat_find_stream_info(demuxer, nullptr)) < 0)
            audiofile::throwCannotOpen(path, "its streams cannot be read (" + ffmpeg::readFailureText(result) + ")");
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(demuxer, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream == AVERROR_STREAM_NOT_FOUND) audiofile::throwCannotOpen(path, "it holds no audio stream");
        if (stream < 0 || !codec) audiofile::throwCannotOpen(path, "its audio encoding cannot be decoded here");
        for (unsigned i = 0; i < demuxer->nb_streams; ++i)
            if (int(i) != stream) demuxer->streams[i]->discard = AVDISCARD_ALL;
        const AVStream* audio = demuxer->streams[stream];
        audiofile::checkHeaderLimits(path, audio->codecpar->sample_rate, audio->codecpar->ch_layout.nb_channels);
        decoder = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!decoder || !packet || !frame) throw std::bad_alloc();
        result = avcodec_parameters_to_context(decoder, audio->codecpar);
        if (result >= 0) {
            decoder->pkt_timebase = audio->time_base;
            decoder->thread_count = 1;
            result = avcodec_open2(decoder, codec, nullptr);
        }
        if (result < 0) audiofile::throwCannotOpen(path, "its audio decoder would not start (" + ffmpeg::readFailureText(result) + ")");
        timeBase = audio->time_base;
        startTime = audio->start_time == AV_NOPTS_VALUE ? 0 : audio->start_time;
        sampleRate = audio->codecpar->sample_rate;
        channels = audio->codecpar->ch_layout.nb_channels;
        demuxEnded = flushSent = drained = packetHeld = positionsFromTable = unplaceable = false;
        decodedEndKnown = true;
        decodedEnd = 0;
        clearPending();
    }

    size_t available() const { return pending.empty() ? 0 : pending[0].size() - pendingOffset; }

    void clearPending() {
        for (auto& plane : pending) plane.clear();
        pendingOffset = 0;
    }

    void consume(size_t frames) {
        pendingOffset += frames;
        if (pendingOffset >= pending[0].size()) {
            clearPending();
        } else if (pendingOffset > (1u << 16)) {
            for (auto& plane : pending) plane.erase(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(pendingOffset));
            pendingOffset = 0;
        }
        pendingStart += static_cast<int64_t>(frames);
    }

    // Keeps frames [start, start + count) that are before the length and not before dropBefore;
    // null planes stand for silence.
    void keep(const float* const* planes, int64_t start, int64_t count) {
        if (length >= 0) count = std::min(count, length - start);
        if (count <= 0) return;
        const int64_t skip = std::max<int64_t>(0, dropBefore - start);
        decodedEnd = start + count;
        if (skip >= count) return;
        if (available() == 0) {
            clearPending();
            pendingStart = start + skip;
        }
        for (int c = 0; c < channels; ++c) {
            auto& plane = pending[c];
            if (planes) plane.insert(plane.end(), planes[c] + skip, planes[c] + count);
            else plane.insert(plane.end(), static_cast<size_t>(count - skip), 0.0f);
        }
    }

    // Puts a decoded frame at its place: a gap before it (a dropped packet) becomes silence, an
    // overlap with what came before is cut.
    void place(const float* const* planes, int64_t start, int64_t count) {
        if (!decodedEndKnown) {
            if (start > dropBefore) {
                unplaceable = true;
                return;
            }
            decodedEnd = start;
            decodedEndKnown = true;
        }
        if (start > decodedEnd) {
            if (start - decodedEnd > kMaxGapFrames) cannotRead("its timestamps jump by " + std::to_string(start - decodedEnd) + " frames");
            keep(nullptr, decodedEnd, start - decodedEnd);
        } else if (start < decodedEnd) {
            const int64_t cut = decodedEnd - start;
            if (cut >= count) return;
            std::vector<const float*> shifted(planes, planes + channels);
            for (auto& p : shifted) p += cut;
            keep(shifted.data(), decodedEnd, count - cut);
            return;
        }
        keep(planes, start, count);
    }

    // Where the decoded frame starts; nothing when that is not known yet.
    std::optional<int64_t> frameStart() {
        if (exactTimestamps && frame->pts != AV_NOPTS_VALUE)
            return av_rescale_q(frame->pts - startTime, timeBase, AVRational{1, sampleRate});
        if (positionsFromTable) {
            const auto found = std::lower_bound(packets.begin(), packets.end(), frame->pkt_pos,
                                                [](const PacketStart& p, int64_t pos) { return p.bytePosition < pos; });
            if (found != packets.end() && found->bytePosition == frame->pkt_pos) return found->frame;
        }
        if (decodedEndKnown) return decodedEnd;
        return std::nullopt;
    }

    // During the counting pass: notes where the frames of each packet start.
    void notePacketStart() {
        const int64_t pos = frame->pkt_pos;
        if (pos < 0) return;
        if (!packets.empty() && packets.back().bytePosition >= pos) {
            if (packets.back().bytePosition == pos) packets.back().ambiguous = true;
            return;
        }
        packets.push_back({pos, decodedEnd});
    }

    const float* const* planarFloat() {
        const int count = frame->nb_samples;
        if (frame->format == AV_SAMPLE_FMT_FLTP) return reinterpret_cast<const float* const*>(frame->extended_data);
        if (frame->format != resamplerInput) {
            swr_free(&resampler);
            if (swr_alloc_set_opts2(&resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, sampleRate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), sampleRate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0)
                cannotRead("its samples cannot be converted to floating point");
            resamplerInput = frame->format;
        }
        converted.resize(static_cast<size_t>(count) * channels);
        std::vector<uint8_t*>& outputs = convertedPlanes;
        outputs.resize(channels);
        for (int c = 0; c < channels; ++c) outputs[c] = reinterpret_cast<uint8_t*>(converted.data() + size_t(c) * count);
        if (swr_convert(resampler, outputs.data(), count, const_cast<const uint8_t**>(frame->extended_data), count) != count)
            cannotRead("its samples cannot be converted to floating point");
        return reinterpret_cast<const float* const*>(outputs.data());
    }

    void handleFrame() {
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != sampleRate)
            cannotRead("its channel count or sample rate changes partway");
        const int64_t count = frame->nb_samples;
        if (count <= 0) return;
        if (counting) {
            notePacketStart();
            decodedEnd += count;
            return;
        }
        const auto start = frameStart();
        if (!start) {
            // After a seek, frames before the first one with a known place are preroll anyway.
            if (++unplacedFrames > 64) unplaceable = true;
            return;
        }
        place(planarFloat(), *start, count);
    }

    // Decodes at least one more frame; false once the decoder has given everything.
    bool decodeSome() {
        while (!drained) {
            int result = avcodec_receive_frame(decoder, frame);
            if (result == 0) {
                handleFrame();
                av_frame_unref(frame);
                return true;
            }
            if (result == AVERROR_EOF) break;
            if (result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA) cannotRead(ffmpeg::readFailureText(result));
            if (result == AVERROR_INVALIDDATA) continue;
            if (demuxEnded) {
                if (flushSent) break;
                avcodec_send_packet(decoder, nullptr);
                flushSent = true;
                continue;
            }
            if (!packetHeld) {
                result = av_read_frame(demuxer, packet);
                if (result == AVERROR_EOF || result == AVERROR_INVALIDDATA) {
                    // A damaged tail ends the audio there; a short result is reported by the reader.
                    demuxEnded = true;
                    continue;
                }
                if (result < 0) cannotRead(ffmpeg::readFailureText(result));
                if (packet->stream_index != stream) {
                    av_packet_unref(packet);
                    continue;
                }
            }
            result = avcodec_send_packet(decoder, packet);
            packetHeld = result == AVERROR(EAGAIN);
            if (packetHeld) continue;
            av_packet_unref(packet);
            // A packet the decoder rejects as damaged is dropped; timestamps place what follows.
            if (result < 0 && result != AVERROR_INVALIDDATA) cannotRead(ffmpeg::readFailureText(result));
        }
        drained = true;
        return false;
    }

    void rewind(int64_t target) {
        openDemuxer();
        dropBefore = target;
    }

    // Moves the decoder so that its output reaches `target` exactly.
    void seekDecoder(int64_t target) {
        clearPending();
        if (target < kPreroll) return rewind(target);
        int result = -1;
        if (exactTimestamps) {
            const int64_t ts = av_rescale_q(target - kPreroll, AVRational{1, sampleRate}, timeBase) + startTime;
            result = av_seek_frame(demuxer, stream, ts, AVSEEK_FLAG_BACKWARD);
        } else if (!packets.empty()) {
            const auto after = std::upper_bound(packets.begin(), packets.end(), target - kPreroll,
                                                [](int64_t frame, const PacketStart& p) { return frame < p.frame; });
            if (after != packets.begin()) result = av_seek_frame(demuxer, stream, std::prev(after)->bytePosition, AVSEEK_FLAG_BYTE);
            positionsFromTable = true;
        }
        if (result < 0) return rewind(target);
        avcodec_flush_buffers(decoder);
        if (packetHeld) av_packet_unref(packet);
        demuxEnded = flushSent = drained = packetHeld = unplaceable = false;
        unplacedFrames = 0;
        decodedEndKnown = false;
        dropBefore = target;
        while (!decodedEndKnown && !unplaceable && decodeSome()) {}
        if (unplaceable || !decodedEndKnown) rewind(target);
    }
};

FfmpegReader::FfmpegReader() : state_(std::make_unique<State>()) {}
FfmpegReader::~FfmpegReader() = default;

std::unique_ptr<FfmpegReader> FfmpegReader::open(const fs::path& path) {
    ffmpeg::quietLogs();
    std::unique_ptr<FfmpegReader> reader(new FfmpegReader);
    reader->path_ = path;
    State& s = *reader->state_;
    s.path = path;
    s.openDemuxer();
    s.pending.resize(s.channels);

    const AVStream* audio = s.demuxer->streams[s.stream];
    const AVCodecParameters* codec = audio->codecpar;
    AudioFileFormat& format = reader->fileFormat_;
    format.container = containerCode(s.demuxer->iformat, path);
    format.formatID = formatCode(codec->codec_id);
    format.sampleRate = s.sampleRate;
    format.channelCount = static_cast<uint32_t>(s.channels);
    if (format.isPCM()) {
        format.bitsPerChannel = static_cast<uint32_t>(av_get_bits_per_sample(codec->codec_id));
        const std::string name = avcodec_get_name(codec->codec_id);
        format.isFloat = name.rfind("pcm_f", 0) == 0;
        format.isBigEndian = name.size() > 2 && name.compare(name.size() - 2, 2, "be") == 0;
        format.isSigned = name.rfind("pcm_u", 0) != 0;
    } else if (codec->codec_id == AV_CODEC_ID_ALAC || codec->codec_id == AV_CODEC_ID_FLAC) {
        format.bitsPerChannel = static_cast<uint32_t>(codec->bits_per_raw_sample > 0 ? codec->bits_per_raw_sample
                                                                                       : codec->bits_per_coded_sample);
    } else if (codec->bit_rate > 0 && codec->bit_rate <= INT32_MAX) {
        format.bitRate = static_cast<uint32_t>(codec->bit_rate);
    }

    const std::string_view demuxerName = s.demuxer->iformat->name;
    const bool mp4Family = demuxerName.find("mov") != std::string_view::npos;
    s.exactTimestamps = mp4Family || demuxerName == "ogg";
    if (mp4Family && audio->duration != AV_NOPTS_VALUE && audio->duration > 0) {
        s.length = av_rescale_q(audio->duration, audio->time_base, AVRational{1, s.sampleRate});
    } else {
        // No exact length in the container: decode once to count the frames, noting where each
        // packet's frames start so that seeks can land exactly later.
        s.counting = true;
        while (s.decodeSome()) {}
        s.counting = false;
        std::erase_if(s.packets, [](const PacketStart& p) { return p.ambiguous; });
        s.length = s.decodedEnd;
        s.rewind(0);
    }
    format.frames = s.length;
    return reader;
}

void FfmpegReader::setFramePosition(int64_t frame) {
    frame = std::max<int64_t>(frame, 0);
    if (frame == position_) return;
    State& s = *state_;
    const bool forward = frame > position_ && s.decodedEndKnown && !s.unplaceable;
    if (forward && s.available() > 0 && frame < s.decodedEnd) {
        s.consume(static_cast<size_t>(frame - position_));
        position_ = frame;
        return;
    }
    position_ = frame;
    s.clearPending();
    if (frame >= length()) return;  // reads answer 0; the next seek moves the decoder
    if (s.decodedEndKnown && s.decodedEnd <= frame && frame - s.decodedEnd <= kDecodeForwardLimit && !s.drained) {
        s.dropBefore = frame;  // decode on, dropping what lies before the target
        return;
    }
    s.seekDecoder(frame);
}

uint32_t FfmpegReader::read(AudioBuffer& into, uint32_t frames) {
    audiofile::checkBufferChannels(path_, into.channelCount(), fileFormat_.channelCount);
    State& s = *state_;
    const int64_t left = std::max<int64_t>(0, length() - position_);
    const auto count = static_cast<uint32_t>(std::min<int64_t>({frames, into.frameCapacity(), left}));
    into.setFrameLength(0);
    if (count == 0) return 0;
    while (s.available() < count && s.decodeSome()) {}
    if (s.available() < count) audiofile::throwEndsEarly(path_, position_ + static_cast<int64_t>(s.available()), length());
    for (uint32_t c = 0; c < fileFormat_.channelCount; ++c)
        std::copy_n(s.pending[c].data() + s.pendingOffset, count, into.channel(c));
    s.consume(count);
    position_ += count;
    into.setFrameLength(count);
    return count;
}

}  // namespace tl
