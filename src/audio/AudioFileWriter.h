#pragma once
// Writing sound files: WAV, AIFF/AIFC and CAF through libsndfile; FLAC through libFLAC; M4A with
// AAC or ALAC through FFmpeg. A writer is configured by a settings dictionary (the keys below) and takes its
// container from the file's extension. Samples go to a hidden temporary sibling of the target;
// finish() completes that file and moves it into place under the caller's policy for an existing
// file, so a half-written file is never seen at the target. A writer dropped without finish()
// removes its temporary file. One thread at a time.
//
// Settings keys: "AVFormatIDKey" ("lpcm", "flac", "alac", "aac "), "AVSampleRateKey",
// "AVNumberOfChannelsKey", "AVLinearPCMBitDepthKey" (8, 16, 24, 32; 64 for float),
// "AVLinearPCMIsFloatKey", "AVLinearPCMIsBigEndianKey" (AIFF and CAF), "AVEncoderBitDepthHintKey"
// (FLAC, ALAC: 16 or 24), and for AAC "AVEncoderBitRateStrategyKey", "AVEncoderBitRateKey" (bits
// per second) and "AVEncoderAudioQualityForVBRKey" (0...127).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "foundation/SafeWrite.h"
#include "platform/WriterTemporaries.h"

namespace tl {

class AudioFileWriter {
public:
    // Throws tl::Error naming the file when the settings cannot be written in the container of the
    // extension, and FileError writeFileExists (516) when the target exists and the policy is
    // `refuse`; nothing is left on disk then.
    AudioFileWriter(const std::filesystem::path& path, const nlohmann::json& settings,
                    ExistingFilePolicy policy = ExistingFilePolicy::refuse);
    // A writer for a processed copy: the container of the path's extension with the rate, channel
    // count and sample format of `format` (the source's file format).
    static std::unique_ptr<AudioFileWriter> withFormatOf(const std::filesystem::path& path, const AudioFileFormat& format,
                                                         ExistingFilePolicy policy = ExistingFilePolicy::refuse);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // What is written; frames counts the frames written so far.
    const AudioFileFormat& fileFormat() const { return format_; }
    // The buffers write() takes: float planar at the file's rate and channel count.
    AudioFormat processingFormat() const { return {format_.sampleRate, format_.channelCount}; }
    int64_t framesWritten() const { return format_.frames; }

    // Appends the buffer's frameLength frames. Throws tl::Error when the buffer's rate or channel
    // count is not the file's, after finish(), or when the encoder or the disk fails.
    void write(const AudioBuffer& buffer);

    // Completes the file and moves it to its target. Throws tl::Error or FileError (the policy
    // refused, no permission, disk full); the temporary file is removed then. After a failed
    // write() it still keeps what was written before.
    void finish();
    bool isFinished() const { return finished_; }

    class Backend;

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    HeldTemporary held_;  // the temporary, made before the backend opens it and kept until the move
    ExistingFilePolicy policy_;
    AudioFileFormat format_;
    std::unique_ptr<Backend> backend_;
    bool finished_ = false;
};

}  // namespace tl
