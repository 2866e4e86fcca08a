#pragma once
// The encoders behind AudioFileWriter: FLAC through libFLAC, the other libsndfile containers
// through libsndfile, M4A through FFmpeg. Each writes one temporary file it creates itself. Internal to src/audio.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/AudioFileWriter.h"

namespace tl {

enum class WriterContainer { wav, aiff, caf, flac, m4a };

// Everything a backend needs, checked beforehand by the writer.
struct WriterSpec {
    WriterContainer container = WriterContainer::wav;
    AudioFileFormat format;    // formatID, rate, channels, bits, float, byte order, signedness
    int64_t aacBitRate = 0;    // bits per second, AAC only
};

class AudioFileWriter::Backend {
public:
    virtual ~Backend() = default;
    virtual void write(const float* const* planes, uint32_t frames) = 0;
    // Flushes, closes and syncs the temporary file to disk.
    virtual void finish() = 0;
};

// Each creates `temporary` (which must not exist) and names `target` in its errors.
std::unique_ptr<AudioFileWriter::Backend> makeSndfileBackend(const std::filesystem::path& temporary,
                                                             const std::filesystem::path& target, const WriterSpec& spec);
std::unique_ptr<AudioFileWriter::Backend> makeFlacBackend(const std::filesystem::path& temporary,
                                                          const std::filesystem::path& target, const WriterSpec& spec);
std::unique_ptr<AudioFileWriter::Backend> makeFfmpegBackend(const std::filesystem::path& temporary,
                                                            const std::filesystem::path& target, const WriterSpec& spec);

// "The file “x” couldn’t be saved because <reason>."
[[noreturn]] void throwCannotSave(const std::filesystem::path& target, const std::string& reason);

}  // namespace tl
