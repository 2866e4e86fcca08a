#include "audio/FfmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace tl::ffmpeg {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) < 0) return "error " + std::to_string(code);
    return text;
}

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

int openSoundContainer(AVFormatContext** demuxer, const std::filesystem::path& path) {
    quietLogs();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist",
                "wav,w64,aiff,caf,flac,mp3,mov,mp4,m4a,ogg,matroska,webm,aac,ac3,eac3,wv,ape,tta,asf,amr,au,dts,"
                "mpc,mpc8,truehd,mlp,dsf,iff,voc,sox,rf64",
                0);
    const std::string url = "file:" + path.string();
    const int result = avformat_open_input(demuxer, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    return result;
}

}  // namespace tl::ffmpeg
