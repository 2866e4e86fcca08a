#pragma once
// Reading sound files: one reader for every format the program opens (WAV, AIFF/AIFC, CAF, FLAC,
// Ogg, MP3 through libsndfile; M4A/AAC/ALAC and the rest through FFmpeg). A file is read in blocks
// into float planar buffers at its own rate and channel count (its processing format); its
// on-disk encoding is described by AudioFileFormat. One reader belongs to one thread at a time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/AudioBuffer.h"

namespace tl {

// How a file's samples are stored on disk.
struct AudioFileFormat {
    std::string container;        // "WAVE", "AIFF", "AIFC", "caff", "FLAC", "OggS", "MPEG", "m4af", ...
    std::string formatID;         // "lpcm", "flac", "alac", "aac ", ".mp3", "vorb", "opus", ...
    double sampleRate = 0;
    uint32_t channelCount = 0;
    uint32_t bitsPerChannel = 0;  // PCM and lossless bit depth; 0 for lossy encodings
    bool isFloat = false;
    bool isBigEndian = false;
    bool isSigned = true;         // 8-bit WAV stores unsigned samples
    int64_t frames = 0;

    // The same facts as a settings dictionary with the keys writers take ("AVFormatIDKey",
    // "AVSampleRateKey", "AVNumberOfChannelsKey", "AVLinearPCMBitDepthKey", ...).
    nlohmann::json settings() const;
};

class AudioFile {
public:
    // Opens a file for reading; throws tl::Error naming the file when it is missing, not audio,
    // corrupt or truncated beyond use.
    static std::unique_ptr<AudioFile> open(const std::filesystem::path& path);
    virtual ~AudioFile() = default;

    const std::filesystem::path& path() const { return path_; }
    const AudioFileFormat& fileFormat() const { return fileFormat_; }
    // Float planar at the file's rate and channel count.
    AudioFormat processingFormat() const { return {fileFormat_.sampleRate, fileFormat_.channelCount}; }
    int64_t length() const { return fileFormat_.frames; }

    int64_t framePosition() const { return position_; }
    // Seeks; positions past the end read nothing.
    virtual void setFramePosition(int64_t frame) = 0;

    // Reads up to `frames` frames (at most the buffer's capacity) into the buffer from its frame 0,
    // sets its frameLength and answers the count; 0 at the end. The buffer must have the file's
    // channel count. Throws tl::Error naming the file on a read error.
    virtual uint32_t read(AudioBuffer& into, uint32_t frames) = 0;
    uint32_t read(AudioBuffer& into) { return read(into, into.frameCapacity()); }

protected:
    std::filesystem::path path_;
    AudioFileFormat fileFormat_;
    int64_t position_ = 0;
};

}  // namespace tl
