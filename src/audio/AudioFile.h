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
    uint32_t bitRate = 0;         // bits per second of lossy encodings when the file states it; else 0

    // The same facts as a settings dictionary with the keys writers take ("AVFormatIDKey",
    // "AVSampleRateKey", "AVNumberOfChannelsKey", "AVLinearPCMBitDepthKey", ...). PCM files carry
    // the PCM keys; FLAC and ALAC their bit depth as "AVEncoderBitDepthHintKey"; lossy files their
    // bit rate as "AVEncoderBitRateKey" when known.
    nlohmann::json settings() const;

    bool isPCM() const { return formatID == "lpcm"; }
};

// Files whose header claims more than this are refused as damaged or hostile.
constexpr uint32_t kMaxFileChannels = 64;
constexpr double kMaxFileSampleRate = 768000;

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
    // Frames in the file, exact: from the header, or for containers that state no exact count
    // (raw AAC, Matroska, ...) counted once at open by a decode pass.
    int64_t length() const { return fileFormat_.frames; }

    int64_t framePosition() const { return position_; }
    // Seeks; positions past the end read nothing, negative ones count as 0. Exact for every
    // format: compressed files are decoded from the nearest earlier seek point and the frames
    // before the target dropped.
    virtual void setFramePosition(int64_t frame) = 0;

    // Reads up to `frames` frames (at most the buffer's capacity) into the buffer from its frame 0,
    // sets its frameLength and answers the count; 0 at the end. The buffer must have the file's
    // channel count. Throws tl::Error naming the file on a read error, and when the audio ends
    // before length() (a damaged or cut-short file).
    virtual uint32_t read(AudioBuffer& into, uint32_t frames) = 0;
    uint32_t read(AudioBuffer& into) { return read(into, into.frameCapacity()); }

protected:
    std::filesystem::path path_;
    AudioFileFormat fileFormat_;
    int64_t position_ = 0;
};

}  // namespace tl
