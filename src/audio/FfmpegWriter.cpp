// The FFmpeg backend of AudioFileWriter: M4A with AAC (FFmpeg's native encoder) or Apple Lossless.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "audio/AudioFileWriterBackends.h"
#include "audio/FfmpegSupport.h"
#include "audio/SamplePacking.h"
#include "platform/Error.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

class FfmpegWriter final : public AudioFileWriter::Backend {
public:
    FfmpegWriter(const fs::path& temporary, const fs::path& target, const WriterSpec& spec)
        : temporary_(temporary), target_(target), channels_(spec.format.channelCount),
          sampleRate_(static_cast<int>(spec.format.sampleRate)), bits_(spec.format.bitsPerChannel) {
        ffmpeg::quietLogs();
        // The writer made (and holds) the temporary before this, so FFmpeg, which truncates,
        // only ever writes a file of ours.
        try {
            open(spec);
        } catch (...) {
            release();
            ::unlink(temporary.c_str());
            throw;
        }
    }

    ~FfmpegWriter() override { release(); }

    void write(const float* const* planes, uint32_t frames) override {
        for (uint32_t c = 0; c < channels_; ++c) pending_[c].insert(pending_[c].end(), planes[c], planes[c] + frames);
        size_t offset = 0;
        while (pending_[0].size() - offset >= frameSize_) {
            encode(offset, frameSize_);
            offset += frameSize_;
        }
        for (auto& plane : pending_) plane.erase(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(offset));
    }

    void finish() override {
        if (!pending_[0].empty()) encode(0, static_cast<uint32_t>(pending_[0].size()));  // a short last frame
        check(avcodec_send_frame(encoder_, nullptr), "finishing the encoder failed");
        drainPackets();
        check(av_write_trailer(muxer_), "completing the file failed");
        check(avio_closep(&muxer_->pb), "closing the file failed");
        release();
        const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            throw FileError::fromErrno(err, target_.string(), "saved");
        }
        ::close(fd);
    }

private:
    void check(int result, const std::string& what) {
        if (result >= 0) return;
        if (result == AVERROR(ENOSPC) || result == AVERROR(EDQUOT)) throw FileError::fromErrno(ENOSPC, target_.string(), "saved");
        throwCannotSave(target_, what + " (" + ffmpeg::errorText(result) + ")");
    }

    void open(const WriterSpec& spec) {
        const bool aac = spec.format.formatID == "aac ";
        const AVCodec* codec = aac ? avcodec_find_encoder_by_name("aac") : avcodec_find_encoder(AV_CODEC_ID_ALAC);
        if (!codec) throwCannotSave(target_, std::string("FFmpeg has no ") + (aac ? "AAC" : "Apple Lossless") + " encoder here");
        const AVOutputFormat* container = av_guess_format(nullptr, target_.filename().c_str(), nullptr);
        check(avformat_alloc_output_context2(&muxer_, container, nullptr, nullptr), "the M4A container could not be made");
        stream_ = avformat_new_stream(muxer_, nullptr);
        encoder_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!stream_ || !encoder_ || !frame_ || !packet_) throw std::bad_alloc();

        encoder_->sample_rate = sampleRate_;
        av_channel_layout_default(&encoder_->ch_layout, static_cast<int>(channels_));
        encoder_->time_base = AVRational{1, sampleRate_};
        if (aac) {
            encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
            encoder_->bit_rate = spec.aacBitRate;
        } else {
            encoder_->sample_fmt = bits_ > 16 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
            encoder_->bits_per_raw_sample = static_cast<int>(bits_);
        }
        if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(encoder_, codec, nullptr), "the encoder would not start");
        check(avcodec_parameters_from_context(stream_->codecpar, encoder_), "the encoder would not start");
        stream_->time_base = encoder_->time_base;
        frameSize_ = encoder_->frame_size > 0 ? static_cast<uint32_t>(encoder_->frame_size) : 4096;
        pending_.resize(channels_);

        const std::string url = "file:" + temporary_.string();
        check(avio_open(&muxer_->pb, url.c_str(), AVIO_FLAG_WRITE), "the file could not be created");
        // The edit list that hides the encoder's priming frames is kept in the movie time scale;
        // at the sample rate it states the exact frame count.
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "movie_timescale", sampleRate_, 0);
        const int result = avformat_write_header(muxer_, &options);
        av_dict_free(&options);
        check(result, "the file header could not be written");
    }

    void encode(size_t offset, uint32_t count) {
        av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(count);
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = sampleRate_;
        check(av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout), "a frame could not be made");
        check(av_frame_get_buffer(frame_, 0), "a frame could not be made");
        for (uint32_t c = 0; c < channels_; ++c) {
            const float* source = pending_[c].data() + offset;
            if (encoder_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                std::copy_n(source, count, reinterpret_cast<float*>(frame_->extended_data[c]));
            } else if (encoder_->sample_fmt == AV_SAMPLE_FMT_S16P) {
                interleave(&source, 1, count, reinterpret_cast<int16_t*>(frame_->extended_data[c]));
            } else {
                // 24-bit samples sit in the top bits of the 32-bit words the encoder takes.
                interleave(&source, 1, count, reinterpret_cast<int32_t*>(frame_->extended_data[c]), bits_);
            }
        }
        frame_->pts = framesSent_;
        framesSent_ += count;
        check(avcodec_send_frame(encoder_, frame_), "encoding failed");
        drainPackets();
    }

    void drainPackets() {
        while (true) {
            const int result = avcodec_receive_packet(encoder_, packet_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            check(result, "encoding failed");
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            check(av_interleaved_write_frame(muxer_, packet_), "writing failed");
        }
    }

    void release() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (muxer_) {
            if (muxer_->pb) avio_closep(&muxer_->pb);
            avformat_free_context(muxer_);
            muxer_ = nullptr;
        }
    }

    fs::path temporary_;
    fs::path target_;
    uint32_t channels_;
    int sampleRate_;
    uint32_t bits_;
    AVFormatContext* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    uint32_t frameSize_ = 1024;
    int64_t framesSent_ = 0;
    std::vector<std::vector<float>> pending_;
};

}  // namespace

std::unique_ptr<AudioFileWriter::Backend> makeFfmpegBackend(const fs::path& temporary, const fs::path& target,
                                                            const WriterSpec& spec) {
    return std::make_unique<FfmpegWriter>(temporary, target, spec);
}

}  // namespace tl
