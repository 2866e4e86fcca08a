#pragma once
// The reader for what libsndfile decodes exactly: WAV, AIFF/AIFC, CAF, FLAC, MP3 with a length
// tag, and the rarer formats libsndfile knows. Made by AudioFile::open, which hands the file to
// FFmpeg when libsndfile does not take it (Ogg and untagged MP3 included). One thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioFile.h"

struct sf_private_tag;

namespace tl {

class SndfileReader final : public AudioFile {
public:
    // nullptr, with libsndfile's reason in `refusal`, when libsndfile does not take the file,
    // cannot give its exact length (an MP3 without a length tag) or cannot seek in it exactly (Ogg). Throws tl::Error for a file it
    // takes whose header breaks the limits.
    static std::unique_ptr<SndfileReader> tryOpen(const std::filesystem::path& path, std::string& refusal);
    ~SndfileReader() override;

    void setFramePosition(int64_t frame) override;
    uint32_t read(AudioBuffer& into, uint32_t frames) override;

private:
    SndfileReader() = default;
    // Reads `frames` frames from libsndfile into `planes` (file channel count) or, with null
    // planes, drops them; throws on a read error or an early end.
    void readFrames(float* const* planes, uint32_t frames);

    sf_private_tag* file_ = nullptr;
    bool lossy_ = false;  // decoded from frames that overlap: a seek starts earlier and drops the preroll
    std::vector<float> interleaved_;
};

// True when an MPEG audio file states its exact length in a Xing, Info or VBRI tag in its first
// frame (after any ID3v2 tag). Exposed for tests.
bool mpegFileHasLengthTag(const std::filesystem::path& path);

}  // namespace tl
