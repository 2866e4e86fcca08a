#include "audio/FfmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>

#include "platform/RegularFile.h"

namespace tl::ffmpeg {
namespace {

// The size of FFmpeg's read buffer, as its own file protocol uses.
constexpr int kReadBufferBytes = 32768;

int readPacket(void* opaque, uint8_t* into, int size) {
    const int fd = static_cast<FileDescriptor*>(opaque)->get();
    for (;;) {
        const ssize_t got = ::read(fd, into, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<FileDescriptor*>(opaque)->get();
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

void freeInput(AVIOContext** input) {
    if (!*input) return;
    delete static_cast<FileDescriptor*>((*input)->opaque);
    av_freep(&(*input)->buffer);  // FFmpeg may have replaced the buffer it was given
    avio_context_free(input);
}

}  // namespace

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) < 0) return "an unknown failure";
    return text;
}

std::string readFailureText(int code) {
    switch (code) {
    case AVERROR_INVALIDDATA: return "the data is damaged or not sound";
    case AVERROR_EOF:
    case AVERROR(EIO): return "the file ends too soon";
    case AVERROR(ENOMEM): return "there isn\u2019t enough memory";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS): return "it uses a feature of its format that cannot be decoded here";
    case AVERROR_DECODER_NOT_FOUND: return "its encoding cannot be decoded here";
    default: return "the data is damaged";  // a bare -1 included
    }
}

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

int openSoundContainer(AVFormatContext** demuxer, const std::filesystem::path& path) {
    quietLogs();
    *demuxer = nullptr;
    auto file = std::make_unique<FileDescriptor>(openRegularFileOrThrow(path));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    AVIOContext* input = buffer ? avio_alloc_context(buffer, kReadBufferBytes, 0, file.get(), readPacket, nullptr, seekTo)
                                : nullptr;
    if (!input) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    file.release();  // owned by the input from here
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        freeInput(&input);
        throw std::bad_alloc();
    }
    context->pb = input;
    AVDictionary* options = nullptr;
    // Nested opens (references to other files inside a container) go to the file protocol only.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist",
                "wav,w64,aiff,caf,flac,mp3,mov,mp4,m4a,ogg,matroska,webm,aac,ac3,eac3,wv,ape,tta,asf,amr,au,dts,"
                "mpc,mpc8,truehd,mlp,dsf,iff,voc,sox,rf64",
                0);
    // The name still guides the probe: some formats are recognised by their extension.
    const std::string url = "file:" + path.string();
    const int result = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        freeInput(&input);  // a failed open frees the context, never a caller's input
        return result;
    }
    *demuxer = context;
    return result;
}

void closeSoundContainer(AVFormatContext** demuxer) {
    if (!*demuxer) return;
    AVIOContext* input = (*demuxer)->pb;
    avformat_close_input(demuxer);
    freeInput(&input);
}

}  // namespace tl::ffmpeg
