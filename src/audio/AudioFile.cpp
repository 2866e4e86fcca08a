#include "audio/AudioFile.h"

#include "audio/FfmpegReader.h"
#include "audio/SndfileReader.h"
#include "platform/Error.h"

namespace tl {

std::unique_ptr<AudioFile> AudioFile::open(const std::filesystem::path& path) {
    std::string refusal;
    if (auto reader = SndfileReader::tryOpen(path, refusal)) return reader;
    // What libsndfile does not take (M4A, raw AAC, MP3 without a length tag, Matroska, ...) goes
    // to FFmpeg; when FFmpeg refuses it too, its reason is the one reported.
    return FfmpegReader::open(path);
}

}  // namespace tl
