#pragma once
// The reader for what libsndfile does not take: M4A/MP4 (AAC, ALAC), Ogg (Vorbis, Opus), raw AAC,
// MP3 without a length tag, Matroska/WebM and the other containers FFmpeg demuxes. Decodes to float planar
// (libswresample for decoders that give other sample formats). One thread at a time.
//
// Length and seeking: MP4-family files state their exact length (edit list included) and carry
// exact timestamps, so a seek goes to the nearest earlier packet and drops the frames before the
// target. For every other container the length is counted once at open by a decode pass, which
// also records where each packet starts in frames; a seek then moves to the recorded packet before
// the target (or decodes again from the start where the container cannot seek by byte position).
#include <memory>

#include "audio/AudioFile.h"

namespace tl {

class FfmpegReader final : public AudioFile {
public:
    // Throws tl::Error naming the file when FFmpeg cannot open or decode it.
    static std::unique_ptr<FfmpegReader> open(const std::filesystem::path& path);
    ~FfmpegReader() override;

    void setFramePosition(int64_t frame) override;
    uint32_t read(AudioBuffer& into, uint32_t frames) override;

    struct State;

private:
    FfmpegReader();
    std::unique_ptr<State> state_;
};

}  // namespace tl
